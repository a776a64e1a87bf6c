/*
 * Runs SQL text through the SQLite C interface and keeps the result in memory behind a movable row
 * cursor. Open hands the text to ExecuteSQLiteText, which steps one statement after another and
 * copies the cells out with readColumn; from then on the readers work on those copies without the
 * engine. The typed readers fetch the current value through cell and convert it by its storage
 * class. The mutex passed in guards the cursor state and has to be recursive, because public
 * methods call one another while holding it.
 */
#include "data/sqlquery.h"

#include "common/germanformat.h"
#include "common/utils.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <limits>
#include <mutex>
#include <sqlite3.h>

namespace {

// Locks for the length of a scope, or does nothing when the mutex is null, so a cursor built
// without one runs the same code unguarded. Copying is deleted because a second owner would unlock
// the mutex twice.
class OptionalLocker {
public:
    explicit OptionalLocker(std::recursive_mutex* mutex) : Mutex_(mutex) {
        if (Mutex_)
            Mutex_->lock();
    }
    ~OptionalLocker() {
        if (Mutex_)
            Mutex_->unlock();
    }
    OptionalLocker(const OptionalLocker&) = delete;
    OptionalLocker& operator=(const OptionalLocker&) = delete;

private:
    std::recursive_mutex* Mutex_;
};

// The cell is copied out because SQLite's pointers become invalid at the next step or finalize.
// The type is asked for first, before a conversion could make the answer undefined.
TSQLValue readColumn(sqlite3_stmt* stmt, int i) {
    TSQLValue v;
    switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
        v.kind = TSQLValue::Integer;
        v.i = sqlite3_column_int64(stmt, i);
        break;
    case SQLITE_FLOAT:
        v.kind = TSQLValue::Float;
        v.f = sqlite3_column_double(stmt, i);
        break;
    case SQLITE_TEXT: {
        v.kind = TSQLValue::Text;
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
        // The length is asked for after the text pointer, so it counts the UTF-8 bytes just
        // produced; passing it explicitly keeps text with embedded zero bytes whole.
        v.bytes = QByteArray(p ? p : "", sqlite3_column_bytes(stmt, i));
        break;
    }
    case SQLITE_BLOB: {
        v.kind = TSQLValue::Blob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, i));
        const int n = sqlite3_column_bytes(stmt, i);
        v.bytes = p && n > 0 ? QByteArray(p, n) : QByteArray();
        break;
    }
    default:
        break;
    }
    return v;
}

// Days from 30.12.1899 of a wall-clock date and time, without any time zone.
TDateTime wallClockDays(const QDate& date, const QTime& time) {
    const double days = double(QDate(1899, 12, 30).daysTo(date));
    // The time becomes a fraction of the 86400000 milliseconds of a day: 1 January 1900 12:00
    // gives 2 + 0.5 = 2.5.
    return days + double(time.msecsSinceStartOfDay()) / 86400000.0;
}

// Writes value only on success. In "2024-03-05T14:30" the first ten characters are the date, index
// 10 holds the separator and "14:30" is left for the time formats; a date alone means midnight.
bool parseSQLiteDateTime(const QString& text, TDateTime& value) {
    const QString t = text.trimmed();
    if (t.size() < 10)
        return false;
    const QDate date = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return false;
    QTime time(0, 0);
    if (t.size() > 10) {
        const QChar sep = t.at(10);
        if (sep != QLatin1Char(' ') && sep != QLatin1Char('T'))
            return false;
        const QString rest = t.mid(11).trimmed();
        static const char* const formats[] = {"hh:mm:ss.zzz", "hh:mm:ss", "hh:mm"};
        time = QTime();
        // A format has to match the whole rest: "14:30" fails the two formats with seconds and is
        // taken by the third, while a time with a suffix such as "Z" fits none.
        for (const char* f : formats) {
            time = QTime::fromString(rest, QLatin1String(f));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return false;
    }
    value = wallClockDays(date, time);
    return true;
}

// The first match wins, so the order of the tests matters. TIMESTAMP must come before TIME, which
// it contains, or it would yield "d" instead of "s". Substrings suffice: VARCHAR(20) gives "c" and
// NUMERIC(10,2) gives "n".
QString typeLetterOfDecl(const QString& decl) {
    const QString d = decl.toUpper();
    if (d.contains(QLatin1String("BOOL")) || d.contains(QLatin1String("TIMESTAMP")))
        return QStringLiteral("s");
    if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME")))
        return QStringLiteral("d");
    if (d.contains(QLatin1String("INT")))
        return QStringLiteral("n");
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("CLOB")) || d.contains(QLatin1String("TEXT")) ||
        d.contains(QLatin1String("STRING")) || d.contains(QLatin1String("MEMO")))
        return QStringLiteral("c");
    if (d.contains(QLatin1String("BLOB")) || d.contains(QLatin1String("BINARY")))
        return QStringLiteral("s");
    if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB")) ||
        d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("DEC")) || d.contains(QLatin1String("MONEY")) ||
        d.contains(QLatin1String("CURRENCY")))
        return QStringLiteral("n");
    return QStringLiteral("s");
}

} // namespace

// No transaction is opened here, so when a statement fails, the earlier ones have already run and
// the later ones are skipped. names and declTypes must be valid whenever rows is given. After a
// failure the lists may hold a partial result, which the caller has to discard.
int ExecuteSQLiteText(sqlite3* db, const QString& sql, QStringList* names, QStringList* declTypes,
                      QVector<QVector<TSQLValue>>* rows, int* changes, QString* errorMessage) {
    if (changes)
        *changes = -1;
    if (!db) {
        if (errorMessage)
            *errorMessage = QStringLiteral("library routine called out of sequence: not connected");
        return SQLITE_MISUSE;
    }
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* const end = text.constData() + text.size();
    bool haveRows = false;
    while (tail < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* next = nullptr;
        int rc = sqlite3_prepare_v2(db, tail, int(end - tail), &stmt, &next);
        if (rc != SQLITE_OK) {
            if (errorMessage)
                *errorMessage = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            return rc;
        }
        tail = next ? next : end;
        if (!stmt)
            continue; // white space or a comment
        const int cols = sqlite3_column_count(stmt);
        const bool collect = cols > 0 && rows;
        // A new result set replaces the one before, which makes the last one win: "SELECT 1;
        // SELECT 2" leaves the single row 2.
        if (collect) {
            haveRows = true;
            names->clear();
            declTypes->clear();
            rows->clear();
            for (int i = 0; i < cols; ++i) {
                names->append(QString::fromUtf8(sqlite3_column_name(stmt, i)));
                const char* decl = sqlite3_column_decltype(stmt, i);
                declTypes->append(decl ? QString::fromUtf8(decl) : QString());
            }
        }
        // The difference of the running total is used since sqlite3_changes would keep the count
        // of an earlier statement after, say, CREATE TABLE. A total going from 10 to 13 gives 3,
        // rows changed by triggers included.
        const sqlite3_int64 before = sqlite3_total_changes64(db);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            if (collect) {
                QVector<TSQLValue> row;
                row.reserve(cols);
                for (int i = 0; i < cols; ++i)
                    row.append(readColumn(stmt, i));
                rows->append(std::move(row));
            }
        }
        if (rc != SQLITE_DONE) {
            if (errorMessage)
                *errorMessage = QString::fromUtf8(sqlite3_errmsg(db));
            sqlite3_finalize(stmt);
            return rc;
        }
        // The column count decides, so an INSERT with a RETURNING clause also reports -1.
        if (changes)
            *changes = cols > 0 ? -1 : int(sqlite3_total_changes64(db) - before);
        sqlite3_finalize(stmt);
    }
    // Without a result set the lists are emptied, so rows from an earlier call cannot be taken for
    // this one's.
    if (rows && !haveRows) {
        names->clear();
        declTypes->clear();
        rows->clear();
    }
    if (errorMessage)
        errorMessage->clear();
    return SQLITE_OK;
}

QString SQLValueText(const TSQLValue& value) {
    switch (value.kind) {
    case TSQLValue::Integer:
        return QString::number(value.i);
    case TSQLValue::Float:
        return FloatToStrDot(value.f);
    case TSQLValue::Text:
    case TSQLValue::Blob:
        return QString::fromUtf8(value.bytes);
    default:
        return {};
    }
}

TSQLQuery::TSQLQuery(sqlite3* const* connection, std::recursive_mutex* mutex)
    : Connection_(connection), Mutex_(mutex) {}

bool TSQLQuery::Open(const QString& sql) {
    OptionalLocker guard(Mutex_);
    Close();
    // The handle is read through the pointer at each Open, so the cursor follows a reconnect of
    // its owner.
    sqlite3* db = Connection_ ? *Connection_ : nullptr;
    ErrorCode_ = ExecuteSQLiteText(db, sql, &Names_, &DeclTypes_, &Rows_, nullptr, &ErrorMessage_);
    if (ErrorCode_ != SQLITE_OK) {
        Names_.clear();
        DeclTypes_.clear();
        Rows_.clear();
        return false;
    }
    Active_ = true;
    Row_ = 0;
    return true;
}

void TSQLQuery::Close() {
    OptionalLocker guard(Mutex_);
    Active_ = false;
    Row_ = 0;
    Names_.clear();
    DeclTypes_.clear();
    Rows_.clear();
}

bool TSQLQuery::Active() const {
    OptionalLocker guard(Mutex_);
    return Active_;
}

bool TSQLQuery::First() {
    OptionalLocker guard(Mutex_);
    Row_ = 0;
    return Active_ && !Rows_.isEmpty();
}

// Row_ may go one past the last index and no further. With 3 rows it runs 0, 1, 2, 3; the call
// that reaches 3 returns false, Eof turns true, and First can still go back to the start.
bool TSQLQuery::Next() {
    OptionalLocker guard(Mutex_);
    if (!Active_ || Row_ >= Rows_.size())
        return false;
    ++Row_;
    return Row_ < Rows_.size();
}

bool TSQLQuery::Eof() const {
    OptionalLocker guard(Mutex_);
    return !Active_ || Row_ >= Rows_.size();
}

int TSQLQuery::RecordCount() const {
    OptionalLocker guard(Mutex_);
    return Active_ ? int(Rows_.size()) : 0;
}

int TSQLQuery::RecNo() const {
    OptionalLocker guard(Mutex_);
    return Active_ && Row_ < Rows_.size() ? Row_ + 1 : 0;
}

int TSQLQuery::ColumnCount() const {
    OptionalLocker guard(Mutex_);
    return Active_ ? int(Names_.size()) : -1;
}

QString TSQLQuery::ColumnName(int col) const {
    OptionalLocker guard(Mutex_);
    if (!Active_ || col < 1 || col > Names_.size())
        return {};
    const QString& name = Names_.at(col - 1);
    return QString(name.constData(), name.size()); // a copy of its own for the calling thread
}

// The results 0 and -1 both fail the range check in cell, so the readers by name can pass them on
// unchecked.
int TSQLQuery::ColumnIndex(const QString& name) const {
    OptionalLocker guard(Mutex_);
    if (!Active_)
        return -1;
    for (int i = 0; i < Names_.size(); ++i)
        if (Names_.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i + 1;
    return 0;
}

QString TSQLQuery::ColumnDeclType(int col) const {
    OptionalLocker guard(Mutex_);
    if (!Active_ || col < 1 || col > DeclTypes_.size())
        return {};
    const QString& decl = DeclTypes_.at(col - 1);
    return QString(decl.constData(), decl.size());
}

QString TSQLQuery::ColumnTypeLetter(int col) const {
    OptionalLocker guard(Mutex_);
    if (!Active_ || col < 1 || col > Names_.size())
        return QStringLiteral("u");
    const QString decl = DeclTypes_.at(col - 1);
    if (!decl.isEmpty())
        return typeLetterOfDecl(decl);
    // An expression column has no declared type: judge by the first row's value.
    if (Rows_.isEmpty())
        return QStringLiteral("c");
    // The first row is used, not the current one, so the letter stays the same while the cursor
    // moves. A NULL there counts as text.
    switch (Rows_.first().at(col - 1).kind) {
    case TSQLValue::Integer:
    case TSQLValue::Float:
        return QStringLiteral("n");
    case TSQLValue::Blob:
        return QStringLiteral("s");
    default:
        return QStringLiteral("c");
    }
}

// Takes no lock itself: the caller must hold the mutex for as long as it uses the pointer, because
// Close and Open drop the rows it points into. A null result stands for closed, past the end or no
// such column, which the typed readers report as ok = false.
const TSQLValue* TSQLQuery::cell(int col) const {
    if (!Active_ || Row_ >= Rows_.size() || col < 1 || col > Names_.size())
        return nullptr;
    return &Rows_.at(Row_).at(col - 1);
}

TSQLValue TSQLQuery::Value(int col) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    if (!v)
        return {};
    TSQLValue copy = *v;
    copy.bytes = QByteArray(v->bytes.constData(), v->bytes.size());
    return copy;
}

bool TSQLQuery::IsNull(int col) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    return !v || v->kind == TSQLValue::Null;
}

QString TSQLQuery::AsString(int col, bool* ok) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    if (ok)
        *ok = v != nullptr;
    return v ? SQLValueText(*v) : QString();
}

qint64 TSQLQuery::AsInteger(int col, bool* ok) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    bool good = v != nullptr;
    qint64 result = 0;
    if (v) {
        switch (v->kind) {
        case TSQLValue::Integer:
            result = v->i;
            break;
        case TSQLValue::Float:
            // The bound lies just under 2^63, about 9.223e18, beyond which llround could not
            // represent the result. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
            good = std::isfinite(v->f) && std::fabs(v->f) < 9.2e18;
            result = good ? qint64(std::llround(v->f)) : 0;
            break;
        case TSQLValue::Text:
        case TSQLValue::Blob:
            // The whole trimmed text has to be an integer: " 42 " gives 42, but "12.5" fails
            // instead of being rounded.
            result = QString::fromUtf8(v->bytes).trimmed().toLongLong(&good);
            if (!good)
                result = 0;
            break;
        default:
            break;
        }
    }
    if (ok)
        *ok = good;
    return result;
}

double TSQLQuery::AsFloat(int col, bool* ok) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    bool good = v != nullptr;
    double result = 0;
    if (v) {
        switch (v->kind) {
        case TSQLValue::Integer:
            result = double(v->i);
            break;
        case TSQLValue::Float:
            result = v->f;
            break;
        case TSQLValue::Text:
        case TSQLValue::Blob: {
            const QString t = QString::fromUtf8(v->bytes).trimmed();
            result = t.toDouble(&good);
            if (!good)
                good = TryStrToFloatGerman(t, result);
            if (!good || !std::isfinite(result)) {
                good = false;
                result = 0;
            }
            break;
        }
        default:
            break;
        }
    }
    if (ok)
        *ok = good;
    return result;
}

TDateTime TSQLQuery::AsDateTime(int col, bool* ok) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    bool good = v != nullptr;
    TDateTime result = 0;
    if (v) {
        switch (v->kind) {
        case TSQLValue::Integer:
            // A number is taken as the day count itself, on the scale of wallClockDays: 2 is 1
            // January 1900.
            result = double(v->i);
            break;
        case TSQLValue::Float:
            good = std::isfinite(v->f);
            result = good ? v->f : 0;
            break;
        case TSQLValue::Text:
        case TSQLValue::Blob:
            good = parseSQLiteDateTime(QString::fromUtf8(v->bytes), result);
            if (!good)
                result = 0;
            break;
        default:
            break;
        }
    }
    if (ok)
        *ok = good;
    return result;
}

QByteArray TSQLQuery::AsBytes(int col, bool* ok) const {
    OptionalLocker guard(Mutex_);
    const TSQLValue* v = cell(col);
    if (ok)
        *ok = v != nullptr;
    if (!v)
        return {};
    switch (v->kind) {
    case TSQLValue::Text:
    case TSQLValue::Blob:
        return QByteArray(v->bytes.constData(), v->bytes.size());
    case TSQLValue::Integer:
        return QByteArray::number(v->i);
    case TSQLValue::Float:
        return FloatToStrDot(v->f).toUtf8();
    default:
        return {};
    }
}

QString TSQLQuery::AsString(const QString& name, bool* ok) const {
    OptionalLocker guard(Mutex_);
    // The lock spans both the lookup and the read, so another thread cannot reopen the cursor
    // between them and shift the columns; the other readers by name do the same.
    return AsString(ColumnIndex(name), ok);
}
qint64 TSQLQuery::AsInteger(const QString& name, bool* ok) const {
    OptionalLocker guard(Mutex_);
    return AsInteger(ColumnIndex(name), ok);
}
double TSQLQuery::AsFloat(const QString& name, bool* ok) const {
    OptionalLocker guard(Mutex_);
    return AsFloat(ColumnIndex(name), ok);
}
TDateTime TSQLQuery::AsDateTime(const QString& name, bool* ok) const {
    OptionalLocker guard(Mutex_);
    return AsDateTime(ColumnIndex(name), ok);
}
QByteArray TSQLQuery::AsBytes(const QString& name, bool* ok) const {
    OptionalLocker guard(Mutex_);
    return AsBytes(ColumnIndex(name), ok);
}

int TSQLQuery::ErrorCode() const {
    OptionalLocker guard(Mutex_);
    return ErrorCode_;
}

QString TSQLQuery::ErrorMessage() const {
    OptionalLocker guard(Mutex_);
    return ErrorMessage_;
}
