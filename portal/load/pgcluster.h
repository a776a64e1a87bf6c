#pragma once
// A throwaway PostgreSQL cluster for tests and the load benchmark: initdb into a
// temporary folder, a server listening only on a unix socket in that folder
// (no TCP port), trust authentication, fsync off. Run as root, the server runs
// as the "postgres" user (or "nobody"), since PostgreSQL refuses root. Stopped
// and removed with the object.
#include <QString>
#include <QTemporaryDir>
#include <memory>

class TTestPostgres {
public:
    TTestPostgres() = default;
    ~TTestPostgres();
    TTestPostgres(const TTestPostgres&) = delete;
    TTestPostgres& operator=(const TTestPostgres&) = delete;

    // Whether the server programs are installed (initdb, pg_ctl).
    static bool Available();
    bool Start(QString* error);
    void Stop();
    // A new, empty database; its postgresql:// URL, or empty (error set).
    QString CreateDatabase(const QString& name, QString* error);

private:
    bool run(const QStringList& command, QString* error, int timeoutMs = 60000);
    std::unique_ptr<QTemporaryDir> Dir;
    QString Bin, User, Socket;
    int Port = 0;
    bool Running = false;
};
