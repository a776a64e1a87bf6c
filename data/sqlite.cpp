#include "data/sqlite.h"

#include <QDate>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <sqlite3.h>

using Locker = std::lock_guard<std::recursive_mutex>;

namespace {

// Splits a day count into calendar parts; false for values outside years 1..9999.
bool splitDays(TDateTime value, int& y, int& mo, int& d, int& h, int& mi, int& s) {
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return false;
    double whole = std::floor(value);
    qint64 ms = qint64(std::llround((value - whole) * 86400000.0));
    if (ms >= 86400000) {
        ms -= 86400000;
        whole += 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(qint64(whole));
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return false;
    y = date.year();
    mo = date.month();
    d = date.day();
    const qint64 secs = ms / 1000;
    h = int(secs / 3600);
    mi = int(secs / 60 % 60);
    s = int(secs % 60);
    return true;
}

// as_text(x): see the header.
void asTextFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    sqlite3_value* arg = argv[0];
    TSQLValue v;
    switch (sqlite3_value_type(arg)) {
    case SQLITE_INTEGER:
        v.kind = TSQLValue::Integer;
        v.i = sqlite3_value_int64(arg);
        break;
    case SQLITE_FLOAT:
        v.kind = TSQLValue::Float;
        v.f = sqlite3_value_double(arg);
        break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
        v.kind = TSQLValue::Text;
        const int n = sqlite3_value_bytes(arg);
        const auto* p = static_cast<const char*>(sqlite3_value_blob(arg));
        v.bytes = p && n > 0 ? QByteArray(p, n) : QByteArray();
        break;
    }
    default:
        break;
    }
    const QByteArray text = SQLValueText(v).toUtf8();
    if (text.isEmpty())
        sqlite3_result_null(context);
    else
        sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

TSQLite::TSQLite() {
    SQLNow_ = QStringLiteral("DATETIME('now','localtime')");
    OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_URI;
}

TSQLite::~TSQLite() {
    Locker g(Mutex);
    if (Connection)
        Disconnect();
}

bool TSQLite::MultiThread() const {
    return MultiThread_;
}

bool TSQLite::FastMode() const {
    Locker g(Mutex);
    return FastMode_;
}

void TSQLite::SetFastMode(bool on) {
    Locker g(Mutex);
    FastMode_ = on;
}

bool TSQLite::CrashSafe() const {
    Locker g(Mutex);
    return CrashSafe_;
}

void TSQLite::SetCrashSafe(bool on) {
    Locker g(Mutex);
    CrashSafe_ = on;
}

bool TSQLite::CreateDatabase(const QString& pwd) {
    Locker g(Mutex);
    if (DataSource_.isEmpty())
        return false;
    if (Connected_)
        Disconnect();
    Password_.clear();
    ForceCreate_ = true;
    if (!pwd.isEmpty())
        Password_ = pwd;
    const bool result = Connect();
    if (result)
        Password_ = pwd;
    return result;
}

bool TSQLite::Connect() {
    Locker g(Mutex);
    ConnectionString_.clear();
    if (!Password_.isEmpty()) {
        // This build has no page encryption; never store data in clear when a key was asked for.
        TBaseSQL::Connect();
        SQLError_ = true;
        SQLErrorCode_ = SQLITE_AUTH;
        SQLErrorMsg_ = QStringLiteral("E%1: database encryption is not supported").arg(SQLITE_AUTH);
        Connected_ = false;
        return false;
    }
    OpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_SHAREDCACHE | SQLITE_OPEN_URI;
    if (ForceCreate_)
        OpenFlags |= SQLITE_OPEN_CREATE;
    if (!TUDSQL::Connect())
        return false;
    sqlite3_create_function_v2(Connection, "as_text", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               asTextFunction, nullptr, nullptr, nullptr);
    SQLVersion_ = ExecSQLScalar(QStringLiteral("select sqlite_version()"));
    Wal_ = false;
    if (FastMode_) {
        if (CrashSafe_) {
            // Exclusive locking first: a write-ahead log entered in exclusive mode needs no
            // shared-memory file.
            SetExclusivePragma();
            SetCrashSafePragma();
        } else {
            SetFastPragma();
            SetExclusivePragma();
        }
    }
    Commits_ = 0;
    VolatileCommits_ = 0;
    SyncsSkipped_ = false;
    sqlite3_commit_hook(Connection, &TSQLite::CountCommit, this);
    return true;
}

int TSQLite::CountCommit(void* self) {
    // Runs inside sqlite3_step of the connection's own thread; 0 lets the commit go on.
    ++static_cast<TSQLite*>(self)->Commits_;
    return 0;
}

qint64 TSQLite::CommitCount() const {
    return Commits_.load();
}

void TSQLite::MarkCommitsVolatileSince(qint64 commitCount) {
    Locker g(Mutex);
    VolatileCommits_ += std::max<qint64>(0, Commits_.load() - commitCount);
}

bool TSQLite::HasDurableCommits() const {
    Locker g(Mutex);
    return Commits_.load() > VolatileCommits_;
}

void TSQLite::BeginVolatileCommit() {
    Locker g(Mutex);
    if (!Connection || !Connected_ || !Wal_ || SyncsSkipped_ || Commits_.load() != 0)
        return;
    // The automatic checkpoint is switched off first: it must never run without syncs.
    int limit = -1;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(Connection, "PRAGMA wal_autocheckpoint", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW)
        limit = sqlite3_column_int(stmt, 0);
    sqlite3_finalize(stmt);
    if (limit < 0)
        return;
    AutoCheckpoint_ = limit;
    sqlite3_wal_autocheckpoint(Connection, 0);
    SyncsSkipped_ = sqlite3_exec(Connection, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!SyncsSkipped_)
        sqlite3_wal_autocheckpoint(Connection, AutoCheckpoint_);
}

void TSQLite::EndVolatileCommit() {
    Locker g(Mutex);
    if (!SyncsSkipped_)
        return;
    SyncsSkipped_ = false;
    if (!Connection)
        return;
    sqlite3_exec(Connection, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_wal_autocheckpoint(Connection, AutoCheckpoint_);
}

bool TSQLite::SetDefaultDB(const QString&) {
    return true;
}

QString TSQLite::GetPragma(const QString& name) {
    return ExecSQLScalar(QStringLiteral("PRAGMA %1").arg(name));
}

bool TSQLite::SetPragma(const QString& name, const QString& value) {
    return ExecSQLStatement(QStringLiteral("PRAGMA %1 = %2").arg(name, value));
}

bool TSQLite::SetFastPragma() {
    Locker g(Mutex);
    Wal_ = false;
    return SetPragma(QStringLiteral("JOURNAL_MODE"), QStringLiteral("MEMORY")) &&
           SetPragma(QStringLiteral("SYNCHRONOUS"), QStringLiteral("0"));
}

bool TSQLite::SetDefaultPragma() {
    Locker g(Mutex);
    Wal_ = false;
    return SetPragma(QStringLiteral("JOURNAL_MODE"), QStringLiteral("DELETE")) &&
           SetPragma(QStringLiteral("SYNCHRONOUS"), QStringLiteral("2"));
}

bool TSQLite::SetExclusivePragma() {
    return SetPragma(QStringLiteral("LOCKING_MODE"), QStringLiteral("EXCLUSIVE"));
}

bool TSQLite::SetCrashSafePragma() {
    Locker g(Mutex);
    const QString mode = ExecSQLScalar(QStringLiteral("PRAGMA JOURNAL_MODE = WAL"));
    Wal_ = mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
    if (Wal_)
        return SetPragma(QStringLiteral("SYNCHRONOUS"), QStringLiteral("1"));
    return SetDefaultPragma();
}

int TSQLite::CloseConnection() {
    // Fold the write-ahead log into the database file, so that the file alone is
    // complete once the connection is closed (and no "-wal" file is left behind).
    if (Connection) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(Connection, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW) {
            const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
            const bool wal = mode && sqlite3_stricmp(mode, "wal") == 0;
            sqlite3_finalize(stmt);
            stmt = nullptr;
            if (wal)
                sqlite3_wal_checkpoint_v2(Connection, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        sqlite3_finalize(stmt);
    }
    return TUDSQL::CloseConnection();
}

bool TSQLite::BeginTransaction(const QString&) {
    return ExecSQLStatement(QStringLiteral("BEGIN TRANSACTION"));
}
bool TSQLite::CommitTransaction(const QString&) {
    return ExecSQLStatement(QStringLiteral("COMMIT TRANSACTION"));
}
bool TSQLite::RollbackTransaction(const QString&) {
    return ExecSQLStatement(QStringLiteral("ROLLBACK TRANSACTION"));
}

QString TSQLite::AutoIncrementFunction() const {
    return QStringLiteral("last_insert_rowid()");
}

bool TSQLite::WriteSQLBlob(const QString& table, const QString& blobField, const QString& where,
                           const QByteArray& blob) {
    if (blob.isEmpty())
        return SQLUpdate(table, blobField + QStringLiteral("=NULL"), where);
    Locker g(Mutex);
    if (SQLReportMode_ != TSQLReportMode::ExecOnly || TransformSQL_ || !Connected_ || !Connection || table.isEmpty()) {
        // A statement report shows the bytes as a literal; so does a statement that only goes to the report.
        return SQLUpdate(table,
                         blobField + QStringLiteral("=x'") + QString::fromLatin1(blob.toHex().toUpper()) +
                             QLatin1Char('\''),
                         where);
    }
    // The bytes go in as a bound parameter: as a hex literal a 3 MB photo became a
    // 6 MB statement text (12 MB as QString) that SQLite then parsed back to bytes.
    // The statement's text still reads BlobField=x'<HEX>' when asked for.
    SQLError_ = false;
    SQLErrorCode_ = 0;
    SQLErrorMsg_.clear();
    QString sql = QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + blobField + QStringLiteral("=?");
    const qsizetype placeholder = sql.size() - 1;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    SetStatementWithBlob(sql, placeholder, blob);
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(Connection, text.constData(), static_cast<int>(text.size()), &stmt, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_blob64(stmt, 1, blob.constData(), static_cast<sqlite3_uint64>(blob.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    const QString message = rc == SQLITE_OK ? QString() : QString::fromUtf8(sqlite3_errmsg(Connection));
    RecordsAffected_ = rc == SQLITE_OK ? sqlite3_changes(Connection) : -1;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK)
        SetSQLError(rc, message);
    return rc == SQLITE_OK;
}

void TSQLite::ReplaceSQLChar(QString& str, int ascNr) const {
    if (ascNr == 39) {
        TBaseSQL::ReplaceSQLChar(str, ascNr);
        return;
    }
    if (ascNr <= 0 || ascNr > 0xFFFF || QChar{char16_t(ascNr)}.isSurrogate())
        return;
    const QChar ch{char16_t(ascNr)};
    if (!str.contains(ch))
        return;
    // The character's UTF-8 bytes as a blob literal cast to text (for ASCII codes this
    // is the code itself, for example X'26' for the ampersand).
    const QString cast = QStringLiteral("'||CAST(X'") + QString::fromLatin1(QString(ch).toUtf8().toHex().toUpper()) +
                         QStringLiteral("' as text)||'");
    str.replace(ch, cast);
}

QString TSQLite::StrToSQLString(const QString& str) const {
    return SQLiteEscapeText(str);
}

QString TSQLite::SQLDateTime(TDateTime value) const {
    int y, mo, d, h, mi, s;
    if (value == 0 || !splitDays(value, y, mo, d, h, mi, s))
        return QStringLiteral("NULL");
    char text[96];
    const int n = std::snprintf(text, sizeof text, "DATETIME('%04d-%02d-%02dT%02d:%02d')", y, mo, d, h, mi);
    return QString::fromLatin1(text, n);
}

QString TSQLite::SQLDateTime2(TDateTime value) const {
    int y, mo, d, h, mi, s;
    if (value == 0 || !splitDays(value, y, mo, d, h, mi, s))
        return QStringLiteral("NULL");
    char text[96];
    const int n = std::snprintf(text, sizeof text, "DATETIME('%04d-%02d-%02dT%02d:%02d:%02d')", y, mo, d, h, mi, s);
    return QString::fromLatin1(text, n);
}

QString TSQLite::SQLDateString(const QString& fieldName) const {
    return QStringLiteral("strftime('%d.%m.%Y',") + fieldName + QLatin1Char(')');
}
QString TSQLite::SQLTimeString(const QString& fieldName) const {
    return QStringLiteral("strftime('%H:%M',") + fieldName + QLatin1Char(')');
}
QString TSQLite::SQLTimeString2(const QString& fieldName) const {
    return QStringLiteral("strftime('%H:%M:%S',") + fieldName + QLatin1Char(')');
}
QString TSQLite::SQLDateTimeString(const QString& fieldName) const {
    return QStringLiteral("strftime('%d.%m.%Y %H:%M',") + fieldName + QLatin1Char(')');
}
QString TSQLite::SQLDateTimeString2(const QString& fieldName) const {
    return QStringLiteral("strftime('%d.%m.%Y %H:%M:%S',") + fieldName + QLatin1Char(')');
}
QString TSQLite::SQLDateDiffString(const QString& startField, const QString& endField) const {
    return QStringLiteral("julianday(") + endField + QStringLiteral(")-julianday(") + startField + QLatin1Char(')');
}

namespace {

// Characters that cannot stand inside a literal as they are: the ampersand (which
// other drivers take for a parameter) and NUL (where SQLite's tokenizer stops).
bool isCastChar(QChar c) {
    return c == QLatin1Char('&') || c.unicode() == 0;
}

// Concatenations a literal may hold as a chain of casts.
constexpr qsizetype MaxCastLinks = 300;

} // namespace

QString SQLiteEscapeText(const QString& str) {
    // One pass over the text: apostrophes doubled, and a run of ampersands and NULs
    // becomes one chain of casts: '||CAST(X'26' as text)||CAST(X'00' as text)||'.
    // Building the chain directly (rather than collapsing "||''||" afterwards)
    // leaves the caller's own text untouched. Texts without any of these
    // characters come back as they are (shared, no copy).
    const QChar* const begin = str.constData();
    const qsizetype size = str.size();
    qsizetype first = 0;
    while (first < size && begin[first] != QLatin1Char('\'') && !isCastChar(begin[first]))
        ++first;
    if (first == size)
        return str;
    // Every cast character adds one concatenation to SQLite's expression tree and every
    // run two more (back into the literal and out of it). SQLite refuses a tree deeper
    // than 1000 ("Expression tree is too large"), so a text that would need a longer
    // chain goes in as a single cast of all its UTF-8 bytes instead.
    qsizetype links = 0;
    for (qsizetype i = first; i < size; ++i)
        if (isCastChar(begin[i]))
            links += (i == 0 || !isCastChar(begin[i - 1])) ? 3 : 1;
    if (links > MaxCastLinks)
        return QStringLiteral("'||CAST(X'") + QString::fromLatin1(str.toUtf8().toHex().toUpper()) +
               QStringLiteral("' as text)||'");
    static const QLatin1String ampersand("CAST(X'26' as text)||");
    static const QLatin1String nul("CAST(X'00' as text)||");
    QString out;
    out.reserve(size + 32);
    out.append(begin, first);
    for (qsizetype i = first; i < size;) {
        const QChar c = begin[i];
        if (c == QLatin1Char('\'')) {
            out += QLatin1String("''");
            ++i;
        } else if (isCastChar(c)) {
            out += QLatin1String("'||");
            while (i < size && isCastChar(begin[i])) {
                out += begin[i].unicode() == 0 ? nul : ampersand;
                ++i;
            }
            out += QLatin1Char('\'');
        } else {
            qsizetype run = i + 1;
            while (run < size && begin[run] != QLatin1Char('\'') && !isCastChar(begin[run]))
                ++run;
            out.append(begin + i, run - i);
            i = run;
        }
    }
    return out;
}
