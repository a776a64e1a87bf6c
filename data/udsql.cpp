#include "data/udsql.h"

#include <QDebug>
#include <mutex>
#include <sqlite3.h>

using Locker = std::lock_guard<std::recursive_mutex>;

namespace {

// SQLite counts every allocation in its memory statistics under a global mutex; the
// statistics are never read here, and a text statement makes about a hundred parser
// allocations, so the counting is switched off. sqlite3_config only works before
// SQLite is initialised, so this runs while the program loads; when SQLite is already
// initialised the call is refused and nothing changes.
[[maybe_unused]] const bool MemoryStatisticsOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

int traceStatement(unsigned, void*, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql) {
        qDebug().noquote() << "SQL:" << QString::fromUtf8(sql);
        sqlite3_free(sql);
    }
    return 0;
}
} // namespace

TUDSQL::TUDSQL() {
    QTmp = CreateDataSet();
    Q1 = CreateDataSet();
    Q2 = CreateDataSet();
}

void TUDSQL::ReleaseCacheMemory() {
    Locker g(Mutex);
    if (Connection)
        sqlite3_db_release_memory(Connection);
}

TUDSQL::~TUDSQL() {
    DestroyDataSet(Q2);
    DestroyDataSet(Q1);
    DestroyDataSet(QTmp);
    Q2 = Q1 = QTmp = nullptr;
    if (Connection) {
        // A descendant's destructor has disconnected cleanly already; this is the last resort.
        sqlite3_close_v2(Connection);
        Connection = nullptr;
    }
}

TSQLQuery* TUDSQL::CreateDataSet() {
    return new TSQLQuery(&Connection, &Mutex);
}

void TUDSQL::DestroyDataSet(TSQLQuery* dataSet) {
    if (!dataSet)
        return;
    dataSet->Close();
    delete dataSet;
}

void TUDSQL::SetSQLError(int code, const QString& engineMessage) {
    Locker g(Mutex);
    SQLError_ = true;
    SQLErrorCode_ = code;
    // SQLite's message is complete as it stands (no driver prefix to strip).
    SQLErrorMsg_ = QStringLiteral("E%1: %2").arg(code).arg(engineMessage);
    if (SQLReportMode_ == TSQLReportMode::ExecAndLog)
        AppendReport(SQLErrorMsg_ + QStringLiteral("\r\n"));
}

int TUDSQL::CloseConnection() {
    const int rc = sqlite3_close(Connection);
    if (rc == SQLITE_OK)
        Connection = nullptr;
    return rc;
}

bool TUDSQL::Connect() {
    Locker g(Mutex);
    TBaseSQL::Connect();
    if (Connection) {
        CloseConnection();
        if (Connection) {
            sqlite3_close_v2(Connection);
            Connection = nullptr;
        }
    }
    const QString target = ConnectionString_.isEmpty() ? DataSource_ : ConnectionString_;
    if (target.isEmpty()) {
        // An empty name would open a private temporary database: refuse it.
        SetSQLError(SQLITE_CANTOPEN, QStringLiteral("unable to open database file"));
        Connected_ = false;
        return false;
    }
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open_v2(target.toUtf8().constData(), &handle, OpenFlags, nullptr);
    if (rc != SQLITE_OK) {
        SetSQLError(rc, handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close_v2(handle);
        Connected_ = false;
        return false;
    }
    Connection = handle;
    if (SQLMonitor)
        sqlite3_trace_v2(Connection, SQLITE_TRACE_STMT, traceStatement, nullptr);
    Connected_ = true;
    return true;
}

bool TUDSQL::Disconnect() {
    Locker g(Mutex);
    int rc = SQLITE_OK;
    QString message;
    if (Connection) {
        rc = CloseConnection();
        if (rc != SQLITE_OK)
            message = QString::fromUtf8(sqlite3_errmsg(Connection));
    }
    SQLError_ = false;
    if (rc != SQLITE_OK) {
        SetSQLError(rc, message);
        return false;
    }
    Connected_ = false;
    return true;
}

bool TUDSQL::ExecSQL(TSQLQuery* dataSet) {
    Locker g(Mutex);
    TBaseSQL::ExecSQL(dataSet);
    const bool usable = Connected_ || SQLReportMode_ == TSQLReportMode::LogOnly;
    if (Connected_ && SQLReportMode_ != TSQLReportMode::LogOnly) {
        if (dataSet) {
            if (!dataSet->Open(SQLExecStatement_))
                SetSQLError(dataSet->ErrorCode(), dataSet->ErrorMessage());
        } else {
            int changes = -1;
            QString message;
            const int rc =
                ExecuteSQLiteText(Connection, SQLExecStatement_, nullptr, nullptr, nullptr, &changes, &message);
            RecordsAffected_ = changes;
            if (rc != SQLITE_OK)
                SetSQLError(rc, message);
        }
    }
    return usable && !SQLError_;
}

void TUDSQL::StartSQLMonitor() {
    Locker g(Mutex);
    SQLMonitor = true;
    if (Connection)
        sqlite3_trace_v2(Connection, SQLITE_TRACE_STMT, traceStatement, nullptr);
}

void TUDSQL::StopSQLMonitor() {
    Locker g(Mutex);
    SQLMonitor = false;
    if (Connection)
        sqlite3_trace_v2(Connection, 0, nullptr, nullptr);
}
