/*
 * Runs a throwaway PostgreSQL server in a temporary folder, reachable only through a unix socket
 * there. Start must succeed before CreateDatabase, whose returned URL is what clients connect
 * with. The server programs go through one helper that switches user when this process is root.
 * Stopping happens at the latest in the destructor.
 */
#include "portal/load/pgcluster.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <pwd.h>
#include <unistd.h>

namespace {

// Tries the version folders in reverse name order, 16 before 15, and takes the first that has both
// programs; a folder with client tools only is passed over. Empty means none was found.
QString serverBin() {
    const QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql"))
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::Reversed);
    for (const QString& v : versions) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (QFile::exists(bin + QStringLiteral("/initdb")) && QFile::exists(bin + QStringLiteral("/pg_ctl")))
            return bin;
    }
    return {};
}

} // namespace

// The body runs before the members are destroyed, so the server is down before its folder is
// removed.
TTestPostgres::~TTestPostgres() {
    Stop();
}

bool TTestPostgres::Available() {
    return !serverBin().isEmpty();
}

// Needs Dir to be set and a command that is not empty. error may be null, as Stop passes it.
bool TTestPostgres::run(const QStringList& command, QString* error, int timeoutMs) {
    QStringList args = command;
    QString program = args.takeFirst();
    // PostgreSQL's server programs refuse to run as root. With User set, "initdb -D x" becomes
    // "runuser -u postgres -- initdb -D x"; the "--" keeps runuser from reading the command's own
    // options.
    if (!User.isEmpty()) {
        args = QStringList{QStringLiteral("-u"), User, QStringLiteral("--"), program} + args;
        program = QStringLiteral("runuser");
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(Dir->path());
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // Still running here means the time ran out, so the process is killed and reaped.
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
        if (error)
            *error = QStringLiteral("%1 failed: %2").arg(command.first(), QString::fromUtf8(p.readAll()).trimmed());
        return false;
    }
    return true;
}

// error must not be null here, unlike in run.
bool TTestPostgres::Start(QString* error) {
    Bin = serverBin();
    if (Bin.isEmpty()) {
        *error = QStringLiteral("PostgreSQL server programs not found in /usr/lib/postgresql/*/bin");
        return false;
    }
    Dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tamber-pg-XXXXXX"));
    if (!Dir->isValid()) {
        *error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    // The folder belongs to root at this point, so it is handed to the user that will write the
    // data and socket in it.
    if (geteuid() == 0) {
        User = getpwnam("postgres") ? QStringLiteral("postgres") : QStringLiteral("nobody");
        if (QProcess::execute(QStringLiteral("chown"), {User, Dir->path()}) != 0) {
            *error = QStringLiteral("cannot hand %1 to %2").arg(Dir->path(), User);
            return false;
        }
    }
    // The server puts its socket in this folder, and clients give the same path as host. The port
    // lies between 20000 and 59999.
    Socket = Dir->path();
    // Only a unix socket in the folder: the number just names it.
    Port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(40000));
    const QString data = Dir->filePath(QStringLiteral("data"));
    // trust lets clients in without a password, and tamber is the superuser that the URLs name.
    // The C locale keeps sorting independent of the machine.
    if (!run({Bin + QStringLiteral("/initdb"), QStringLiteral("-D"), data, QStringLiteral("-A"),
              QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("tamber"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")},
             error, 120000))
        return false;
    // An empty listen_addresses turns TCP off. The fsync, commit and page-write settings give up
    // crash durability for speed, which is acceptable for data thrown away afterwards.
    const QString options = QStringLiteral("-k %1 -p %2 -c listen_addresses= -c fsync=off -c synchronous_commit=off "
                                           "-c full_page_writes=off -c max_connections=300 -c shared_buffers=64MB")
                                .arg(Socket)
                                .arg(Port);
    // pg_ctl waits up to 60 seconds for the server. The 90 seconds here are longer, so pg_ctl can
    // report its own failure first.
    if (!run({Bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), data, QStringLiteral("-o"), options,
              QStringLiteral("-l"), Dir->filePath(QStringLiteral("server.log")), QStringLiteral("-w"),
              QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("start")},
             error, 90000)) {
        // pg_ctl says little about the cause, so the last 2000 bytes of the server's log are added
        // to the error.
        QFile log(Dir->filePath(QStringLiteral("server.log")));
        if (log.open(QIODevice::ReadOnly))
            *error += QStringLiteral("\n") + QString::fromUtf8(log.readAll().right(2000));
        return false;
    }
    // Set only now, so Stop does nothing after a failed start.
    Running = true;
    return true;
}

void TTestPostgres::Stop() {
    if (!Running)
        return;
    // Cleared first, so a later call, such as the destructor's, does nothing. The immediate mode
    // skips the orderly shutdown, since the data is discarded.
    Running = false;
    run({Bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), Dir->filePath(QStringLiteral("data")),
         QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")},
        nullptr);
}

QString TTestPostgres::CreateDatabase(const QString& name, QString* error) {
    const QString url = QStringLiteral("postgresql:///%1?host=%2&port=%3&user=tamber").arg(name, Socket).arg(Port);
    // createdb runs as this process's user: the socket takes any local user (trust).
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // CREATE DATABASE needs a connection to an existing database, hence postgres. An empty return
    // value tells the caller it failed.
    p.start(QStringLiteral("psql"),
            {QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name),
             QStringLiteral("postgresql:///postgres?host=%1&port=%2&user=tamber").arg(Socket).arg(Port)});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("CREATE DATABASE %1: %2").arg(name, QString::fromUtf8(p.readAll()).trimmed());
        return {};
    }
    return url;
}
