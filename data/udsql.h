#pragma once
// TUDSQL: the connection layer over an SQLite 3 database handle. It owns the
// connection and the cursors Q1, Q2 and QTmp, opens and closes the connection,
// executes statements in a cursor or as a command, and turns engine errors into
// the error fields.
#include "data/basesql.h"

struct sqlite3;

class TUDSQL : public TBaseSQL {
public:
    TUDSQL();
    ~TUDSQL() override;

    bool Connect() override;
    bool Disconnect() override;
    bool ExecSQL(TSQLQuery* dataSet = nullptr) override;
    TSQLQuery* CreateDataSet() override;
    void DestroyDataSet(TSQLQuery* dataSet) override;

    // Hands back the memory of the connection's page cache (the pages stay in the
    // file and are read again when needed); nothing changes while not connected.
    void ReleaseCacheMemory();

    // Statement tracing of the connection (to the Qt debug log); no effect on the report.
    void StartSQLMonitor() override;
    void StopSQLMonitor() override;

protected:
    void SetSQLError(int code, const QString& engineMessage) override;
    // Closes the handle; the dialect may checkpoint first. Returns the engine code.
    virtual int CloseConnection();

    sqlite3* Connection = nullptr;
    int OpenFlags = 0; // sqlite3_open_v2 flags chosen by the dialect
    bool SQLMonitor = false;
};
