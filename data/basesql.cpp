/*
 * Holds the driver-independent part of a database connection: it assembles SQL text, keeps the
 * last statement and its outcome, logs statements and reads values from cursors. The builders and
 * batch functions store their text in SQLExecStatement_ and end in ExecSQL, which here resets the
 * error state, transforms and logs the text and closes the old cursor, but sends nothing itself.
 * One recursive mutex guards the shared state. The scalar, count and blob readers share the
 * scratch query QTmp and close it when done. Error and row count belong to the latest statement,
 * so a caller needing them must hold the object's lock from the call until it has read them.
 */
#include "data/basesql.h"

#include "common/utils.h"
#include "common/zlib.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <limits>
#include <mutex>

using Locker = std::lock_guard<std::recursive_mutex>;

// Texts cross threads here: the object hands out and keeps its own copies, so no text
// data is shared (reference-counted) between a caller's thread and the object.
static QString Detached(const QString& s) {
    // The constructor taking a pointer and a length makes a deep copy, whereas returning s would
    // only raise the reference count of the shared data.
    return QString(s.constData(), s.size());
}
static QByteArray Detached(const QByteArray& b) {
    return QByteArray(b.constData(), b.size());
}

TBaseSQL::TBaseSQL() = default;
TBaseSQL::~TBaseSQL() = default;

// With lock, unlock and try_lock the object itself works with std::unique_lock, so a caller can
// keep several calls together. The mutex is recursive, so the methods can lock again on the same
// thread.
void TBaseSQL::lock() const {
    Mutex.lock();
}
void TBaseSQL::unlock() const {
    Mutex.unlock();
}
bool TBaseSQL::try_lock() const {
    return Mutex.try_lock();
}

bool TBaseSQL::Connected() const {
    Locker g(Mutex);
    return Connected_;
}
bool TBaseSQL::SQLError() const {
    Locker g(Mutex);
    return SQLError_;
}
int TBaseSQL::SQLErrorCode() const {
    Locker g(Mutex);
    return SQLErrorCode_;
}
QString TBaseSQL::SQLErrorMsg() const {
    Locker g(Mutex);
    return Detached(SQLErrorMsg_);
}
QString TBaseSQL::SQLExecStatement() const {
    Locker g(Mutex);
    // A statement that ran with a separate blob gets its hex literal only now, when somebody asks
    // for the text. This is why a const getter may change the stored statement.
    MaterializeStatement();
    return Detached(SQLExecStatement_);
}
// Remembers a statement whose blob is kept apart from the text; placeholderAt is the index of the
// single character standing for it. Written out as hex the blob would need two characters per
// byte, so that is put off until MaterializeStatement.
void TBaseSQL::SetStatementWithBlob(const QString& statement, qsizetype placeholderAt, const QByteArray& blob) {
    Locker g(Mutex);
    SQLExecStatement_ = statement;
    PendingBlobStatement_ = statement;
    PendingBlobAt_ = placeholderAt;
    PendingBlob_ = blob; // shared, not copied
}
void TBaseSQL::MaterializeStatement() const {
    if (PendingBlob_.isNull())
        return;
    // Only while the statement is still the one that ran with the blob.
    if (PendingBlobAt_ >= 0 && SQLExecStatement_ == PendingBlobStatement_ &&
        PendingBlobAt_ < SQLExecStatement_.size()) {
        // Replaces exactly one character. With "VALUES(?)", position 7 and the bytes 0A FF, the
        // result is "VALUES(x'0AFF')".
        SQLExecStatement_ = SQLExecStatement_.left(PendingBlobAt_) + QStringLiteral("x'") +
                            QString::fromLatin1(PendingBlob_.toHex().toUpper()) + QLatin1Char('\'') +
                            SQLExecStatement_.mid(PendingBlobAt_ + 1);
    }
    // Dropped even when the statement has changed meanwhile, so a large blob does not stay in
    // memory and later calls return at the first test.
    PendingBlob_ = QByteArray();
    PendingBlobStatement_.clear();
    PendingBlobAt_ = -1;
}
void TBaseSQL::SetSQLExecStatement(const QString& statement) {
    Locker g(Mutex);
    SQLExecStatement_ = Detached(statement);
}
QString TBaseSQL::SQLNow() const {
    Locker g(Mutex);
    return Detached(SQLNow_);
}
QString TBaseSQL::SQLVersion() const {
    Locker g(Mutex);
    return Detached(SQLVersion_);
}
QString TBaseSQL::DataSource() const {
    Locker g(Mutex);
    return Detached(DataSource_);
}
void TBaseSQL::SetDataSource(const QString& dataSource) {
    Locker g(Mutex);
    DataSource_ = Detached(dataSource);
}
QString TBaseSQL::UserId() const {
    Locker g(Mutex);
    return Detached(UserId_);
}
void TBaseSQL::SetUserId(const QString& userId) {
    Locker g(Mutex);
    UserId_ = Detached(userId);
}
QString TBaseSQL::Password() const {
    Locker g(Mutex);
    return Detached(Password_);
}
void TBaseSQL::SetPassword(const QString& password) {
    Locker g(Mutex);
    Password_ = Detached(password);
}
QString TBaseSQL::ConnectionString() const {
    Locker g(Mutex);
    return Detached(ConnectionString_);
}
void TBaseSQL::SetConnectionString(const QString& connectionString) {
    Locker g(Mutex);
    ConnectionString_ = Detached(connectionString);
}
bool TBaseSQL::TransformSQL() const {
    Locker g(Mutex);
    return TransformSQL_;
}
void TBaseSQL::SetTransformSQL(bool on) {
    Locker g(Mutex);
    TransformSQL_ = on;
}
TSQLReportMode TBaseSQL::SQLReportMode() const {
    Locker g(Mutex);
    return SQLReportMode_;
}
void TBaseSQL::SetSQLReportMode(TSQLReportMode mode) {
    Locker g(Mutex);
    SQLReportMode_ = mode;
}
QByteArray TBaseSQL::SQLReportStream() const {
    Locker g(Mutex);
    return Detached(SQLReportStream_);
}

// Takes no lock itself; its callers hold the mutex. The report is kept as Windows-1252 bytes,
// ready to be written to a file as it is.
void TBaseSQL::AppendReport(const QString& text) {
    SQLReportStream_ += EncodeWindows1252(text);
}

// ---------------------------------------------------------------- connection

bool TBaseSQL::Connect() {
    Locker g(Mutex);
    SQLExecStatement_.clear();
    SQLVersion_.clear();
    SQLError_ = false;
    // Connecting ends a running SQL monitor, but the report gathered so far is kept.
    SQLReportMode_ = TSQLReportMode::ExecOnly;
    return false;
}

bool TBaseSQL::EnsureConnected() {
    // The lock spans the test and the connect, so two threads cannot both find the connection
    // closed and open it twice.
    Locker g(Mutex);
    return Connected_ || Connect();
}

bool TBaseSQL::SetDefaultDB(const QString& dbName) {
    return ExecSQLStatement(QStringLiteral("USE ") + dbName);
}

// ---------------------------------------------------------------- executing

bool TBaseSQL::ExecSQL(TSQLQuery* dataSet) {
    Locker g(Mutex);
    // Must come before anything else touches the statement: if the same text is run again, its
    // placeholder is replaced by the blob literal, and if a new text was set, the old blob is
    // released.
    MaterializeStatement();
    SQLError_ = false;
    SQLErrorCode_ = 0;
    SQLErrorMsg_.clear();
    // Log-only mode needs no connection because nothing is going to run. In the other modes the
    // result is false with the error fields just cleared, so a missing connection shows only in
    // the return value.
    if (!Connected_ && SQLReportMode_ != TSQLReportMode::LogOnly)
        return false;
    // -1 stands for "not known" until an execution supplies a count.
    RecordsAffected_ = -1;
    // Transforming comes before logging, so the report shows the text in its final form.
    if (TransformSQL_)
        DoTransformSQL();
    if (SQLReportMode_ != TSQLReportMode::ExecOnly)
        AppendReport(SQLExecStatement_ + QStringLiteral("\r\n"));
    // The old result is closed before a new statement uses the cursor. In log-only mode it stays
    // open, since no new result replaces it.
    if (SQLReportMode_ != TSQLReportMode::LogOnly && dataSet && dataSet->Active())
        dataSet->Close();
    return true;
}

bool TBaseSQL::ExecSQLStatement(const QString& statement) {
    Locker g(Mutex);
    SQLExecStatement_ = Detached(statement);
    return ExecSQL(nullptr);
}

QString TBaseSQL::ExecSQLScalar(const QString& statement) {
    Locker g(Mutex);
    QString result;
    SQLExecStatement_ = Detached(statement);
    // Active() is tested as well because ExecSQL also returns true in log-only mode, where no
    // cursor is opened. Columns count from 1. An empty result can mean a failure, no row or an
    // empty value.
    if (ExecSQL(QTmp) && QTmp->Active() && !QTmp->Eof())
        result = QTmp->AsString(1);
    QTmp->Close();
    return result;
}

// Runs a script whose parts are separated by lines holding only "go", in any letter case. The
// lines A, B, go, C run as "A\r\nB" and then "C"; the last part needs no "go". The first failure
// stops the batch, and without a transaction the parts already run stay in effect.
bool TBaseSQL::ExecSQLBatch(const QString& batchStatements, bool withTransaction) {
    Locker g(Mutex);
    bool result = withTransaction ? BeginTransaction() : true;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = batchStatements.split(lineBreak);
    QString gathered;
    for (const QString& line : lines) {
        if (!result)
            break;
        // Each line is trimmed on its own, so indentation is lost, also inside a string literal
        // that spans several lines.
        const QString trimmed = TrimText(line);
        if (trimmed.toLower() == QLatin1String("go")) {
            if (ExecSQLStatement(TrimText(gathered)))
                gathered.clear();
            else
                result = false;
        } else {
            gathered += trimmed + QStringLiteral("\r\n");
        }
    }
    gathered = TrimText(gathered);
    if (result && !gathered.isEmpty())
        result = ExecSQLStatement(gathered);
    if (withTransaction && result)
        result = CommitTransaction();
    if (withTransaction && !result) {
        // Rolling back may run a statement of its own. Restoring the text lets the caller still
        // see which statement of the batch failed.
        const QString kept = SQLExecStatement_;
        RollbackTransaction();
        SQLExecStatement_ = kept;
    }
    return result;
}

int TBaseSQL::GetRecordsAffected() const {
    Locker g(Mutex);
    return RecordsAffected_;
}

// ---------------------------------------------------------------- builders

bool TBaseSQL::SQLSelect(const QString& what, const QString& from, const QString& where, const QString& order,
                         TSQLQuery* dataSet) {
    // Blank parts are left out: an empty what becomes "*", and an empty from gives a SELECT
    // without a table, as needed for a bare expression.
    const QString w = TrimText(what), f = TrimText(from), c = TrimText(where), o = TrimText(order);
    QString sql = QStringLiteral("SELECT ") + (w.isEmpty() ? QStringLiteral("*") : w);
    if (!f.isEmpty())
        sql += QStringLiteral(" FROM ") + f;
    if (!c.isEmpty())
        sql += QStringLiteral(" WHERE ") + c;
    if (!o.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + o;
    // The text is built before locking, but storing and running it share one lock, so another
    // thread cannot swap the statement in between.
    Locker g(Mutex);
    SQLExecStatement_ = std::move(sql);
    return ExecSQL(dataSet);
}

int TBaseSQL::SQLSelectCount(const QString& from, const QString& where) {
    Locker g(Mutex);
    // -1 reports a failed statement, which callers must tell apart from 0. Zero is also returned
    // when the statement succeeded but no number could be read.
    int result = -1;
    if (SQLSelect(QStringLiteral("COUNT(*)"), from, where, QString(), QTmp)) {
        bool ok = false;
        const qint64 n = QTmp->AsInteger(1, &ok);
        result = ok ? int(n) : 0;
    }
    QTmp->Close();
    return result;
}

QString TBaseSQL::SQLSelectScalar(const QString& what, const QString& from, const QString& where,
                                  const QString& order) {
    Locker g(Mutex);
    QString result;
    if (SQLSelect(what, from, where, order, QTmp) && !QTmp->Eof())
        result = QTmp->AsString(1);
    QTmp->Close();
    return result;
}

// fields and newValues are ready SQL text, so the caller has to quote strings beforehand, for
// example with SQLQuotedString. Without fields the column list is omitted, and the values must
// then follow the table's own column order.
bool TBaseSQL::SQLInsert(const QString& tabName, const QString& fields, const QString& newValues) {
    if (tabName.isEmpty() || newValues.isEmpty())
        return false;
    QString sql;
    // The keywords and brackets take 24 characters, so 32 covers them and the text is built
    // without reallocating, which matters when newValues holds a long literal.
    sql.reserve(32 + tabName.size() + fields.size() + newValues.size());
    sql += QLatin1String("INSERT INTO ");
    sql += tabName;
    if (!fields.isEmpty()) {
        sql += QLatin1Char('(');
        sql += fields;
        sql += QLatin1Char(')');
    }
    sql += QLatin1String("\r\nVALUES(");
    sql += newValues;
    sql += QLatin1Char(')');
    return ExecSQLStatement(sql);
}

bool TBaseSQL::SQLUpdate(const QString& tabName, const QString& what, const QString& where) {
    if (tabName.isEmpty() || what.isEmpty())
        return false;
    QString sql;
    sql.reserve(32 + tabName.size() + what.size() + where.size());
    sql += QLatin1String("UPDATE ");
    sql += tabName;
    sql += QLatin1String(" SET ");
    sql += what;
    // An empty where updates every row of the table.
    if (!where.isEmpty()) {
        sql += QLatin1String(" WHERE ");
        sql += where;
    }
    return ExecSQLStatement(sql);
}

bool TBaseSQL::SQLDelete(const QString& tabName, const QString& where) {
    if (tabName.isEmpty())
        return false;
    QString sql = QStringLiteral("DELETE FROM ") + tabName;
    // An empty where deletes every row, so a caller whose condition may turn out empty has to
    // check it first.
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    return ExecSQLStatement(sql);
}

// ---------------------------------------------------------------- keys and blobs

QString TBaseSQL::AutoIncrementValue() {
    const QString fn = AutoIncrementFunction();
    // Returned as the word NULL, so it can be put straight into a VALUES list. With a key function
    // the value is fetched at once by a query of its own, and a failure gives an empty string.
    if (fn.isEmpty())
        return QStringLiteral("NULL");
    return ExecSQLScalar(QStringLiteral("SELECT ") + fn);
}

bool TBaseSQL::ReadSQLBlob(const QString& tabName, const QString& blobFieldName, const QString& where,
                           QByteArray& blob) {
    Locker g(Mutex);
    QTmp->Close();
    // Only the first row counts. If the statement fails or finds no row, the result is false and
    // the caller's blob keeps its old content.
    const bool result = SQLSelect(blobFieldName, tabName, where, QString(), QTmp) && !QTmp->Eof();
    if (result) {
        blob.clear();
        const TSQLValue v = QTmp->Value(1);
        // Text is taken byte for byte like a blob. NULL and numbers leave the blob empty, yet the
        // result is still true because a row was found.
        if (v.kind == TSQLValue::Blob || v.kind == TSQLValue::Text)
            blob = v.bytes;
    }
    QTmp->Close();
    return result;
}

// ---------------------------------------------------------------- cursor readers

int TBaseSQL::GetQueryColCount(TSQLQuery* dataSet) const {
    Locker g(Mutex);
    // The cursor readers accept a null dataSet and answer with a neutral value, here -1, elsewhere
    // an empty text, zero or the type letter "u".
    return dataSet ? dataSet->ColumnCount() : -1;
}

QString TBaseSQL::GetQueryColName(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    return dataSet ? dataSet->ColumnName(col) : QString();
}

int TBaseSQL::GetQueryColNr(TSQLQuery* dataSet, const QString& colName) const {
    Locker g(Mutex);
    return dataSet ? dataSet->ColumnIndex(colName) : -1;
}

QString TBaseSQL::GetQueryColTyp(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    return dataSet ? dataSet->ColumnTypeLetter(col) : QStringLiteral("u");
}

QString TBaseSQL::GetQueryColList(TSQLQuery* dataSet, int startCol, int colCount) const {
    Locker g(Mutex);
    if (!dataSet || !dataSet->Active())
        return {};
    const int count = dataSet->ColumnCount();
    // colCount acts as the number of the last column, not as an amount: startCol 3 with colCount 5
    // lists columns 3, 4 and 5. A negative value means up to the end.
    const int last = colCount < 0 ? count : std::min(colCount, count);
    QStringList names;
    for (int c = std::max(startCol, 1); c <= last; ++c)
        names << dataSet->ColumnName(c);
    return names.join(QLatin1Char(','));
}

QString TBaseSQL::GetQueryFTypeList(TSQLQuery* dataSet, int startCol, int colCount) const {
    Locker g(Mutex);
    const int count = dataSet ? dataSet->ColumnCount() : -1;
    // Not capped at the real column count, unlike GetQueryColList, so the caller gets as many
    // letters as asked for. A null dataSet with startCol 1 and colCount 3 gives "uuu".
    const int last = colCount < 0 ? count : colCount;
    QString letters;
    for (int c = std::max(startCol, 1); c <= last; ++c)
        letters += dataSet ? dataSet->ColumnTypeLetter(c) : QStringLiteral("u");
    return letters;
}

QString TBaseSQL::GetQueryResultString(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    return dataSet ? dataSet->AsString(col) : QString();
}

int TBaseSQL::GetQueryResultInt(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    if (!dataSet)
        return 0;
    bool ok = false;
    const qint64 v = dataSet->AsInteger(col, &ok);
    // A value outside the int range becomes 0 instead of being cut to its low bits: 3000000000
    // gives 0, not a negative number.
    if (!ok || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return 0;
    return int(v);
}

double TBaseSQL::GetQueryResultFloat(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    return dataSet ? dataSet->AsFloat(col) : 0.0;
}

QString TBaseSQL::GetQueryResultFloatString(TSQLQuery* dataSet, int col) const {
    return FloatToStrDot(GetQueryResultFloat(dataSet, col));
}

TDateTime TBaseSQL::GetQueryResultDateTime(TSQLQuery* dataSet, int col) const {
    Locker g(Mutex);
    return dataSet ? dataSet->AsDateTime(col) : 0.0;
}

QString TBaseSQL::GetQueryResultValueList(TSQLQuery* dataSet, int col, const QString& delimiter) const {
    Locker g(Mutex);
    QString result;
    if (!dataSet || !dataSet->Active())
        return result;
    // Starts from the first row wherever the cursor stood and leaves it moved, so a caller in the
    // middle of a loop over dataSet loses its place.
    dataSet->First();
    while (!dataSet->Eof()) {
        bool ok = false;
        const QString value = dataSet->AsString(col, &ok);
        // The first value that cannot be read ends the list; what was gathered before it is still
        // returned.
        if (!ok)
            break;
        if (!result.isEmpty())
            result += delimiter;
        result += value;
        dataSet->Next();
    }
    return result;
}

// ---------------------------------------------------------------- quoting and dates

QString TBaseSQL::SQLQuotedString(const QString& str) const {
    // An empty text becomes the keyword NULL without quotes. In a condition this matters: "Name =
    // NULL" is not true for any row, so a search for empty values needs IS NULL.
    if (str.isEmpty())
        return QStringLiteral("NULL");
    const QString escaped = StrToSQLString(str);
    QString quoted;
    quoted.reserve(escaped.size() + 2);
    quoted += QLatin1Char('\'');
    quoted += escaped;
    quoted += QLatin1Char('\'');
    return quoted;
}

void TBaseSQL::ReplaceSQLChar(QString& str, int ascNr) const {
    // 39 is the code of the apostrophe, which SQL escapes by doubling: "it's" becomes "it''s".
    // Other codes leave the text unchanged.
    if (ascNr == 39)
        str.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString TBaseSQL::StrToSQLDateTime(const QString& dateTimeStr) const {
    TDateTime value = 0;
    // Text that is not a German date or time becomes NULL, so a typing error is stored as a
    // missing date and not reported.
    if (!TryGermanStrToDateTime(dateTimeStr, value))
        return QStringLiteral("NULL");
    return SQLDateTime(value);
}

QString TBaseSQL::StrToSQLDateTime2(const QString& dateTimeStr) const {
    TDateTime value = 0;
    if (!TryGermanStrToDateTime(dateTimeStr, value))
        return QStringLiteral("NULL");
    return SQLDateTime2(value);
}

// ---------------------------------------------------------------- report

static QString reportTime() {
    return QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz"));
}

void TBaseSQL::StartSQLMonitor() {
    Locker g(Mutex);
    // Switches logging on without clearing the report, so several monitor runs add up until
    // SaveSQLLog empties it.
    SQLReportMode_ = TSQLReportMode::ExecAndLog;
    AppendReport(QStringLiteral("Start SQL-Monitor: ") + reportTime() + QStringLiteral("\r\n\r\n"));
}

void TBaseSQL::StopSQLMonitor() {
    Locker g(Mutex);
    AppendReport(QStringLiteral("\r\nStop SQL-Monitor: ") + reportTime() + QStringLiteral("\r\n"));
    SQLReportMode_ = TSQLReportMode::ExecOnly;
}

bool TBaseSQL::SaveSQLLog(const QString& logFileName) {
    Locker g(Mutex);
    QSaveFile file(logFileName);
    // QSaveFile replaces the target only on commit. If a step fails, an existing log file stays as
    // it was and the report is kept in memory, so saving can be tried again.
    if (!file.open(QIODevice::WriteOnly) || file.write(SQLReportStream_) != SQLReportStream_.size() || !file.commit())
        return false;
    SQLReportStream_.clear();
    return true;
}
