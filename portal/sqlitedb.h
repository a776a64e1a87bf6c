#pragma once
// A small RAII wrapper over the SQLite C API for the portal's own databases and
// for filling the import databases it builds. Every value enters a statement as a
// bound parameter; failures are results (false / empty) with the engine's message
// kept in Error().
#include "portal/portaldb.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;
struct sqlite3_stmt;

class TPortalSqlite final : public TPortalDb {
public:

    TPortalSqlite() = default;
    ~TPortalSqlite() override;
    TPortalSqlite(const TPortalSqlite&) = delete;
    TPortalSqlite& operator=(const TPortalSqlite&) = delete;

    // Opens (and with create, creates) the file; busy timeout of five seconds so a
    // command-line tool and a running server can share the file.
    bool Open(const QString& fileName, bool create = true, bool readOnly = false);
    void Close();
    // A database held in memory, starting as a copy of image (a database file's
    // bytes); Image() gives its bytes as they are now.
    bool OpenImage(const QByteArray& image);
    QByteArray Image();
    bool IsOpen() const { return Db != nullptr; }

    // One statement; the parameters bind to ?1, ?2, … in order. A null QVariant
    // binds NULL, QByteArray a BLOB, integers INTEGER, doubles REAL, the rest TEXT.
    bool Exec(const QString& sql, const QVector<QVariant>& params = {}) override;
    // Several statements separated by ";" without parameters.
    bool ExecScript(const QString& sql) override;
    // The rows of a query; nullopt-like: ok is false on failure.
    QVector<Row> Query(const QString& sql, const QVector<QVariant>& params = {}, bool* ok = nullptr) override;

    qint64 LastInsertId() const;
    int Changes() const override;
    QString Error() const override { return LastError; }

private:
    // Prepared statements by their text, kept for reuse while the database is open.
    sqlite3_stmt* prepared(const QString& sql);
    void release(const QString& sql, sqlite3_stmt* stmt);
    sqlite3* Db = nullptr;
    QHash<QString, sqlite3_stmt*> Statements;
    QString LastError;
};
