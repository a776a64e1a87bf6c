#pragma once
// TBaseSQL: the database-neutral base of the data access classes. It builds SQL
// statements from their parts, executes them, keeps the last statement and the
// last error, reads typed values and column information from a cursor and can
// keep a report of the executed statements.
//
// Failures are results: no operation throws. Every operation returns a Boolean or
// an empty/marker value; the error stays in SQLError(), SQLErrorCode() and
// SQLErrorMsg() ("E<code>: <text>") and the failing statement in SQLExecStatement().
//
// Thread safety: every public operation holds the object's recursive mutex. A caller
// that needs several statements without another thread in between (a transaction,
// a statement followed by reading its error or its cursor) holds the lock across
// them: the class is BasicLockable, so `std::lock_guard guard(db);` works.
#include "common/datetime.h"
#include "data/sqlquery.h"

#include <QByteArray>
#include <QString>
#include <mutex>

enum class TSQLReportMode { ExecOnly = 0, LogOnly = 1, ExecAndLog = 2 };

class TBaseSQL {
public:
    TBaseSQL();
    virtual ~TBaseSQL();
    TBaseSQL(const TBaseSQL&) = delete;
    TBaseSQL& operator=(const TBaseSQL&) = delete;

    // --- locking (recursive; held by every operation) ---
    void lock() const;
    void unlock() const;
    bool try_lock() const;

    // --- state ---
    bool Connected() const;
    bool SQLError() const;       // the last executed statement failed with a database error
    int SQLErrorCode() const;    // engine code of the last error; 0 after success
    QString SQLErrorMsg() const; // "E%d: %s"; empty after success
    QString SQLExecStatement() const;
    void SetSQLExecStatement(const QString& statement); // then ExecSQL() runs it
    QString SQLNow() const;                             // SQL expression of the current local date-time
    QString SQLVersion() const;                         // engine version, read at connect
    QString DataSource() const;                         // the database file
    void SetDataSource(const QString& dataSource);
    QString UserId() const;
    void SetUserId(const QString& userId);
    QString Password() const;
    void SetPassword(const QString& password);
    QString ConnectionString() const;
    void SetConnectionString(const QString& connectionString);
    bool TransformSQL() const;
    void SetTransformSQL(bool on);
    TSQLReportMode SQLReportMode() const;
    void SetSQLReportMode(TSQLReportMode mode);
    QByteArray SQLReportStream() const; // the statement report (Windows-1252 text)

    // General-purpose cursors of the callers (created by the connection layer).
    TSQLQuery* Q1 = nullptr;
    TSQLQuery* Q2 = nullptr;

    // --- connection ---
    virtual bool Connect();
    virtual bool Disconnect() = 0;
    bool EnsureConnected(); // "if not Connected then Connect"
    virtual bool SetDefaultDB(const QString& dbName);
    virtual bool BeginTransaction(const QString& name = {}) = 0;
    virtual bool CommitTransaction(const QString& name = {}) = 0;
    virtual bool RollbackTransaction(const QString& name = {}) = 0;
    virtual TSQLQuery* CreateDataSet() = 0;
    virtual void DestroyDataSet(TSQLQuery* dataSet) = 0;

    // --- executing ---
    // Executes SQLExecStatement(): opened in dataSet (rows readable afterwards) or,
    // with none, as a command that sets GetRecordsAffected().
    virtual bool ExecSQL(TSQLQuery* dataSet = nullptr);
    bool ExecSQLStatement(const QString& statement);
    QString ExecSQLScalar(const QString& statement); // first column of the first row, or empty
    // Statements separated by lines holding only "GO" (any case); optionally in one
    // transaction that is rolled back when a statement fails.
    bool ExecSQLBatch(const QString& batchStatements, bool withTransaction);
    int GetRecordsAffected() const;

    // --- statement builders (parts go in unchanged: quote values first) ---
    bool SQLSelect(const QString& what, const QString& from, const QString& where, const QString& order,
                   TSQLQuery* dataSet);
    int SQLSelectCount(const QString& from, const QString& where); // -1 on failure
    QString SQLSelectScalar(const QString& what, const QString& from, const QString& where, const QString& order);
    bool SQLInsert(const QString& tabName, const QString& fields, const QString& newValues);
    bool SQLUpdate(const QString& tabName, const QString& what, const QString& where);
    bool SQLDelete(const QString& tabName, const QString& where);

    // --- keys and blobs ---
    virtual QString AutoIncrementFunction() const = 0;
    QString AutoIncrementValue(); // "NULL" without a function; empty on failure
    // Loads one column of the first selected row; false (blob untouched) when no row.
    virtual bool ReadSQLBlob(const QString& tabName, const QString& blobFieldName, const QString& where,
                             QByteArray& blob);
    virtual bool WriteSQLBlob(const QString& table, const QString& blobField, const QString& where,
                              const QByteArray& blob) = 0;

    // --- reading a cursor (columns from 1; empty values on any failure) ---
    int GetQueryColCount(TSQLQuery* dataSet) const; // -1 when closed
    QString GetQueryColName(TSQLQuery* dataSet, int col) const;
    int GetQueryColNr(TSQLQuery* dataSet, const QString& colName) const;           // 0 none, -1 closed
    QString GetQueryColTyp(TSQLQuery* dataSet, int col) const;                     // c n d s u
    QString GetQueryColList(TSQLQuery* dataSet, int startCol, int colCount) const; // colCount = last col, <0 all
    QString GetQueryFTypeList(TSQLQuery* dataSet, int startCol, int colCount) const;
    QString GetQueryResultString(TSQLQuery* dataSet, int col) const;
    int GetQueryResultInt(TSQLQuery* dataSet, int col) const;
    double GetQueryResultFloat(TSQLQuery* dataSet, int col) const;
    QString GetQueryResultFloatString(TSQLQuery* dataSet, int col) const; // "." decimal point
    TDateTime GetQueryResultDateTime(TSQLQuery* dataSet, int col) const;
    // All rows of one column joined; leading empty values leave no trace.
    QString GetQueryResultValueList(TSQLQuery* dataSet, int col, const QString& delimiter) const;

    // --- quoting and dates ---
    QString SQLQuotedString(const QString& str) const;          // "NULL" for empty text, else '…' escaped
    virtual void ReplaceSQLChar(QString& str, int ascNr) const; // base: doubles apostrophes (39)
    virtual QString StrToSQLString(const QString& str) const = 0;
    // German "dd.MM.yyyy[ hh:mm[:ss]]" -> SQLDateTime / SQLDateTime2; "NULL" when not a valid date.
    QString StrToSQLDateTime(const QString& dateTimeStr) const;
    QString StrToSQLDateTime2(const QString& dateTimeStr) const;
    virtual QString SQLDateTime(TDateTime value) const = 0;  // minutes; "NULL" for 0
    virtual QString SQLDateTime2(TDateTime value) const = 0; // seconds; "NULL" for 0
    virtual QString SQLDateString(const QString& fieldName) const = 0;
    virtual QString SQLTimeString(const QString& fieldName) const = 0;
    virtual QString SQLTimeString2(const QString& fieldName) const = 0;
    virtual QString SQLDateTimeString(const QString& fieldName) const = 0;
    virtual QString SQLDateTimeString2(const QString& fieldName) const = 0;
    virtual QString SQLDateDiffString(const QString& startField, const QString& endField) const = 0;

    // --- statement report ---
    virtual void StartSQLMonitor();
    virtual void StopSQLMonitor();
    bool SaveSQLLog(const QString& logFileName);

protected:
    // Takes an engine error into the error fields ("E%d: %s").
    virtual void SetSQLError(int code, const QString& engineMessage) = 0;
    virtual void DoTransformSQL() {}
    void AppendReport(const QString& text); // caller holds the lock

    mutable std::recursive_mutex Mutex;
    TSQLQuery* QTmp = nullptr;
    int RecordsAffected_ = -1;
    QString ConnectionString_;
    bool Connected_ = false;
    bool SQLError_ = false;
    bool TransformSQL_ = false;
    mutable QString SQLExecStatement_;
    // A statement that ran with its blob bound (WriteSQLBlob): its text with the
    // blob as a literal, as callers and the report know it, is written out only
    // when it is asked for; building it for every photo cost more than the write.
    void SetStatementWithBlob(const QString& statement, qsizetype placeholderAt, const QByteArray& blob);
    void MaterializeStatement() const; // caller holds the lock
    mutable QByteArray PendingBlob_;
    mutable qsizetype PendingBlobAt_ = -1;
    mutable QString PendingBlobStatement_;
    QString SQLErrorMsg_;
    QString SQLNow_;
    QString SQLVersion_;
    int SQLErrorCode_ = 0;
    QString DataSource_;
    QString UserId_;
    QString Password_;
    TSQLReportMode SQLReportMode_ = TSQLReportMode::ExecOnly;
    QByteArray SQLReportStream_;
};
