#pragma once
// The portal's state in PostgreSQL (libpq): one connection, used by one thread
// at a time. Statements are written with ?1, ?2, … like the SQLite ones and sent
// as $1, $2, …; parameters go as text (byte arrays as binary), and the server
// gives them the type their place in the statement asks for. Answers come back
// as integers, doubles, byte arrays or text by the column's type.
#include "portal/portaldb.h"

struct pg_conn;

class TPortalPostgres final : public TPortalDb {
public:
    TPortalPostgres() = default;
    ~TPortalPostgres() override;
    TPortalPostgres(const TPortalPostgres&) = delete;
    TPortalPostgres& operator=(const TPortalPostgres&) = delete;

    // conninfo: a postgresql:// URL or "key=value" words.
    bool Open(const QString& conninfo);
    void Close();

    TDialect Dialect() const override { return TDialect::Postgres; }
    bool Exec(const QString& sql, const QVector<QVariant>& params = {}) override;
    bool ExecScript(const QString& sql) override;
    QVector<Row> Query(const QString& sql, const QVector<QVariant>& params = {}, bool* ok = nullptr) override;
    int Changes() const override { return LastChanges; }
    QString Error() const override { return LastError; }

    // Whether text names a PostgreSQL database ("postgresql://…", "postgres://…").
    static bool IsUrl(const QString& text);

private:
    pg_conn* Conn = nullptr;
    QString LastError;
    int LastChanges = 0;
};
