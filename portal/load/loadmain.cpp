// tamber-portal-load: N simulated devices against tamber-portal over HTTPS on
// 127.0.0.1 for a bounded time. Starts the portal process(es) itself (a fresh
// data folder; SQLite, or a PostgreSQL database shared by several processes),
// then reports requests per second, latency percentiles per exchange, errors,
// the rows and files acknowledged against those stored (lost, duplicated) and
// the portals' memory. Exits 1 when anything was lost, duplicated or failed.
#include "data/mobiledb.h"
#include "portal/load/loaddevice.h"
#include "portal/load/pgcluster.h"
#include "portal/sqlitedb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <thread>

namespace {

// Filled from the command line first. main then adds the CA file, export template and endpoints to
// Setup, and it must be complete before the device threads start, because they all read the same
// copy by reference.
struct TOptions {
    int Devices = 200;
    double Seconds = 30;
    int Processes = 1;
    QString Db; // postgresql://… ; empty: SQLite
    QString Portal;
    QString Scenario;
    TLoadSetup Setup;
};

// Runs in dir, so the callers can pass bare file names. False covers a missing program, a crash, a
// non-zero exit and more than 60 seconds of running.
bool openssl(const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A CA and a server certificate for 127.0.0.1 made for this run.
bool makeTls(const QString& dir) {
    // OpenSSL's x509 -req does not carry extensions over from the request by default, so they are
    // given in this file. The client matches the IP address it connects to against subjectAltName,
    // and without that entry the HTTPS connections would be refused.
    QFile ext(QDir(dir).filePath(QStringLiteral("san.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    // Closing flushes the buffered text, so openssl finds the whole file.
    ext.close();
    // The order matters: the last step signs server.csr from the second with the ca.pem and ca.key
    // from the first. The && chain stops at the first failure.
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "2", "-subj", "/CN=Tamber Load CA"},
                   dir) &&
           openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                    "/CN=127.0.0.1"},
                   dir) &&
           openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                    "server.pem", "-days", "2", "-extfile", "san.ext"},
                   dir);
}

// Builds the database on disk and returns its bytes. An empty result means failure, and main ends
// the run on it.
QByteArray exportTemplate(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("export-template.sdb"));
    {
        // The braces destroy this object before the same file is opened again below.
        TMobileDB db(path);
        if (!db.CreateExportDB())
            return {};
        db.Disconnect();
    }
    {
        // Only the main file's bytes are read afterwards. In WAL mode, content could still sit in
        // a separate -wal file, so the journal mode is set to DELETE to leave everything in the
        // one file.
        TPortalSqlite db;
        if (!db.Open(path, false) || !db.ExecScript(QStringLiteral("PRAGMA journal_mode=DELETE;")))
            return {};
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// VmRSS and VmHWM of a process, in MB.
QString memoryOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    QString rss, hwm;
    for (const QByteArray& line : f.readAll().split('\n')) {
        // Both labels are six characters long, so mid(6) leaves the padded number and its unit.
        // "VmRSS:   123456 kB" yields 123456, and 123456 / 1024 gives 120 in whole megabytes.
        const auto mb = [&line] {
            return QString::number(line.mid(6).trimmed().split(' ').first().toLongLong() / 1024);
        };
        if (line.startsWith("VmRSS:"))
            rss = mb();
        else if (line.startsWith("VmHWM:"))
            hwm = mb();
    }
    return QStringLiteral("%1 MB (peak %2 MB)").arg(rss, hwm);
}

// (device, row) → how often it is stored.
QHash<QPair<qint64, qint64>, int> storedCounts(const TOptions& o, const QString& dataDir, const QString& table,
                                               QString* error) {
    QHash<QPair<qint64, qint64>, int> out;
    // Grouping by device and row makes a row stored twice show up as one key with count 2, where a
    // plain row list would hide it in the hash. The table name is put into the text because SQL
    // cannot bind identifiers.
    const QString sql = QStringLiteral("SELECT Device, RowId, COUNT(*) FROM %1 GROUP BY Device, RowId").arg(table);
    if (o.Db.isEmpty()) {
        TPortalSqlite db;
        // The portals are still running when main calls this, so the file is read alongside them.
        bool ok = db.Open(QDir(dataDir).filePath(QStringLiteral("portal.sdb")), false, true);
        const auto rows = ok ? db.Query(sql, {}, &ok) : QVector<TPortalSqlite::Row>();
        // On failure the hash stays empty and error is set; main then fails the run whatever the
        // comparison says.
        if (!ok)
            *error = db.Error();
        for (const auto& r : rows)
            out.insert({r[0].toLongLong(), r[1].toLongLong()}, r[2].toInt());
        return out;
    }
    QProcess psql;
    // -At with -F, prints bare lines such as "3,17,1": device 3, row 17, stored once.
    psql.start(QStringLiteral("psql"), {QStringLiteral("-At"), QStringLiteral("-F,"), QStringLiteral("-c"), sql, o.Db});
    if (!psql.waitForFinished(120000) || psql.exitCode() != 0) {
        *error = QString::fromUtf8(psql.readAllStandardError());
        return out;
    }
    for (const QByteArray& line : psql.readAllStandardOutput().split('\n')) {
        // The output ends in a newline, so the last piece is empty and splits into one field; the
        // size check drops it.
        const QList<QByteArray> f = line.split(',');
        if (f.size() == 3)
            out.insert({f[0].toLongLong(), f[1].toLongLong()}, f[2].toInt());
    }
    return out;
}

// Acked and Stored count distinct (device, row) keys, while Duplicated counts surplus copies.
struct TCompare {
    qint64 Acked = 0, Stored = 0, Lost = 0, Duplicated = 0;
};

// A key that is stored but was never acknowledged is not an error here: a request may be stored
// and its answer not arrive. Stored may therefore exceed Acked while Lost is 0.
TCompare compare(const QSet<QPair<qint64, qint64>>& acked, const QHash<QPair<qint64, qint64>, int>& stored) {
    TCompare c;
    c.Acked = acked.size();
    c.Stored = stored.size();
    for (const auto& key : acked)
        if (!stored.contains(key))
            ++c.Lost;
    // Only the copies beyond the first count: a key stored 3 times adds 2.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (it.value() > 1)
            c.Duplicated += it.value() - 1;
    return c;
}

// Returns 2, the exit code for a wrong command line, so that it differs from 1 for a run that
// failed.
int usage(QTextStream& err) {
    err << "usage: tamber-portal-load [--devices N] [--seconds S] [--processes P] [--db postgresql://... | "
           "--postgres]\n"
           "       [--portal EXE] [--scenario DIR] [--rows N] [--file-every N] [--geo-every N]\n"
           "       [--status-every N] [--pause-ms MS]\n";
    return 2;
}

} // namespace

// Works in a fixed order: options, database, certificates and template, geocoding jobs, portals,
// devices, then counting and the report. Each stage uses what the earlier ones left in o, and a
// setup failure ends the run before any device starts.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    TOptions o;
    o.Portal = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tamber-portal"));
    o.Scenario = QStringLiteral(TAMBER_LOAD_SCENARIO);
    const QStringList args = app.arguments().mid(1);
    bool ownPostgres = false;
    QStringList pairs;
    // --postgres takes no value, so it is taken out first and the rest can be read as name and
    // value pairs. "--devices 50 --postgres --rows 3" leaves --devices, 50, --rows, 3.
    for (const QString& a : args)
        if (a == QLatin1String("--postgres"))
            ownPostgres = true;
        else
            pairs << a;
    // A last name without a value is not read here; the odd count is refused after the loop.
    for (int i = 0; i + 1 < pairs.size(); i += 2) {
        const QString k = pairs[i], v = pairs[i + 1];
        if (k == QLatin1String("--devices"))
            o.Devices = v.toInt();
        else if (k == QLatin1String("--seconds"))
            o.Seconds = v.toDouble();
        else if (k == QLatin1String("--processes"))
            o.Processes = v.toInt();
        else if (k == QLatin1String("--db"))
            o.Db = v;
        else if (k == QLatin1String("--portal"))
            o.Portal = v;
        else if (k == QLatin1String("--scenario"))
            o.Scenario = v;
        else if (k == QLatin1String("--rows"))
            o.Setup.RowsPerUpload = v.toInt();
        else if (k == QLatin1String("--file-every"))
            o.Setup.FileEvery = v.toInt();
        else if (k == QLatin1String("--geo-every"))
            o.Setup.GeoEvery = v.toInt();
        else if (k == QLatin1String("--status-every"))
            o.Setup.StatusEvery = v.toInt();
        else if (k == QLatin1String("--pause-ms"))
            o.Setup.PauseMs = v.toInt();
        else
            return usage(err);
    }
    if (pairs.size() % 2 != 0 || o.Devices < 1 || o.Seconds <= 0 || o.Processes < 1)
        return usage(err);
    // --postgres: a throwaway cluster of this run's own.
    TTestPostgres postgres;
    // The new database's URL replaces one given with --db. The cluster object is declared before
    // the portals, so on return it is destroyed after them and the database outlives its users.
    if (ownPostgres) {
        QString e;
        if (!postgres.Start(&e) || (o.Db = postgres.CreateDatabase(QStringLiteral("portal"), &e)).isEmpty()) {
            err << "cannot start PostgreSQL: " << e << "\n";
            return 1;
        }
    }
    // Acknowledged rows from all portals are compared with one database, so the processes have to
    // share it.
    if (o.Processes > 1 && o.Db.isEmpty()) {
        err << "several processes need a shared PostgreSQL database (--db)\n";
        return 2;
    }
    // Must run before the device threads exist, since libcurl's global setup is not guaranteed to
    // be thread-safe.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // Holds the keys, certificates, template and portal data, and is deleted with them when main
    // returns.
    QTemporaryDir tmp;
    const QString dataDir = QDir(tmp.path()).filePath(QStringLiteral("data"));
    if (!makeTls(tmp.path())) {
        err << "cannot make the TLS certificates (openssl)\n";
        return 1;
    }
    o.Setup.CaFile = QDir(tmp.path()).filePath(QStringLiteral("ca.pem"));
    o.Setup.ExportTemplate = exportTemplate(tmp.path());
    if (o.Setup.ExportTemplate.isEmpty()) {
        err << "cannot make the export template\n";
        return 1;
    }
    // Passed to both geocode-jobs and serve, so the jobs land in the database the portals then
    // serve from.
    QStringList common = {QStringLiteral("--data"), dataDir};
    if (!o.Db.isEmpty())
        common << QStringLiteral("--db") << o.Db;
    // Geocoding jobs for the scenario's orders, several rounds of them.
    for (int round = 0; round < 20; ++round) {
        // Each round runs to its end before the next, and all of them before the first portal
        // starts.
        QProcess add;
        add.start(o.Portal, QStringList{QStringLiteral("geocode-jobs"), QStringLiteral("add-orders")} + common +
                                QStringList{QStringLiteral("--scenario"), o.Scenario});
        if (!add.waitForFinished(60000) || add.exitCode() != 0) {
            err << "geocode-jobs add-orders failed: " << add.readAllStandardError() << "\n";
            return 1;
        }
    }

    // Held by pointer because a QProcess can be neither copied nor moved.
    std::vector<std::unique_ptr<QProcess>> portals;
    for (int p = 0; p < o.Processes; ++p) {
        auto proc = std::make_unique<QProcess>();
        // The portal's error output goes straight to this program's, while its standard output
        // stays readable here for the "listening on" line.
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(o.Portal, QStringList{QStringLiteral("serve")} + common +
                                  QStringList{QStringLiteral("--scenario"), o.Scenario, QStringLiteral("--https"),
                                              QStringLiteral("--cert"), QDir(tmp.path()).filePath("server.pem"),
                                              QStringLiteral("--key"), QDir(tmp.path()).filePath("server.key"),
                                              QStringLiteral("--auto-approve"), QStringLiteral("--quiet")});
        // Waits up to 30 seconds in steps of at most 500 ms, and stops early once a full line is
        // there or the process has ended. In the failing cases the line read next is empty or
        // partial and does not pass the prefix check.
        QElapsedTimer wait;
        wait.start();
        while (!proc->canReadLine() && wait.elapsed() < 30000 && proc->state() != QProcess::NotRunning)
            proc->waitForReadyRead(500);
        const QString line = QString::fromUtf8(proc->readLine()).trimmed();
        if (!line.startsWith(QLatin1String("listening on "))) {
            err << "portal " << p << " did not start: " << line << "\n";
            return 1;
        }
        // "listening on " is 13 characters long, so this keeps the address alone. The slash is
        // added only where missing, so the endpoint path joins with exactly one.
        QString base = line.mid(13);
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        o.Setup.Endpoints << base + QStringLiteral("tools/webtools.dll");
        out << "portal " << p << ": pid " << proc->processId() << ", " << base << "\n";
        portals.push_back(std::move(proc));
    }

    out << "devices " << o.Devices << ", " << o.Seconds << " s, " << o.Processes << " portal process(es), "
        << (o.Db.isEmpty() ? "SQLite" : "PostgreSQL") << ", " << o.Setup.RowsPerUpload << " new rows per upload, "
        << "a photo every " << o.Setup.FileEvery << " cycles, geocoding every " << o.Setup.GeoEvery << " cycles\n";
    // The stream is buffered; without this the heading could stay unseen for the whole run.
    out.flush();
    // stats and stop are shared by reference with every device thread, so they must outlive the
    // joins below.
    TLoadStats stats;
    std::atomic<bool> stop{false};
    std::vector<std::thread> devices;
    devices.reserve(static_cast<size_t>(o.Devices));
    QElapsedTimer clock;
    clock.start();
    // The index is captured by value because the loop changes i while threads are starting; the
    // rest is captured by reference.
    for (int i = 0; i < o.Devices; ++i)
        devices.emplace_back([&, i] { RunLoadDevice(i, o.Setup, stats, stop); });
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<qint64>(o.Seconds * 1000)));
    // Taken while the devices are still working, so the figures show the portals under load.
    QStringList memory;
    for (const auto& p : portals)
        memory << memoryOf(p->processId());
    // After the joins no thread adds to stats, so the sets compared below are final.
    stop = true;
    for (auto& t : devices)
        t.join();
    // Includes the time the devices took to finish after stop, because their last requests are
    // counted too. With 30 s asked for and 1.5 s to wind down, the rate is divided by 31.5.
    const double elapsed = clock.elapsed() / 1000.0;

    QString error;
    const TCompare rows = compare(stats.Rows(), storedCounts(o, dataDir, QStringLiteral("ExportRow"), &error));
    const TCompare files = compare(stats.Files(), storedCounts(o, dataDir, QStringLiteral("ReceivedFile"), &error));
    for (auto& p : portals) {
        // Asks the portal to end and kills it only if it is still there after 30 seconds.
        p->terminate();
        if (!p->waitForFinished(30000))
            p->kill();
    }

    const TLoadFigures total = stats.Total();
    out << QStringLiteral("%1 requests in %2 s: %3 requests/s, %4 errors\n")
               .arg(total.Requests)
               .arg(elapsed, 0, 'f', 1)
               .arg(total.Requests / elapsed, 0, 'f', 0)
               .arg(total.Errors);
    // A negative width aligns left and a positive one right. The row lambda below uses the same
    // widths, so a change here has to be made there too.
    out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
               .arg(QStringLiteral("exchange"), -13)
               .arg(QStringLiteral("requests"), 9)
               .arg(QStringLiteral("errors"), 7)
               .arg(QStringLiteral("p50 ms"), 8)
               .arg(QStringLiteral("p95 ms"), 8)
               .arg(QStringLiteral("p99 ms"), 8)
               .arg(QStringLiteral("max ms"), 8);
    const auto line = [&out](const QString& name, const TLoadFigures& f) {
        out << QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                   .arg(name, -13)
                   .arg(f.Requests, 9)
                   .arg(f.Errors, 7)
                   .arg(f.P50, 8, 'f', 1)
                   .arg(f.P95, 8, 'f', 1)
                   .arg(f.P99, 8, 'f', 1)
                   .arg(f.Max, 8, 'f', 1);
    };
    // kLoadKinds is the value of Count, so the loop covers the real kinds and leaves Count out.
    for (size_t k = 0; k < kLoadKinds; ++k)
        line(QString::fromLatin1(LoadKindName(static_cast<TLoadKind>(k))), stats.Figures(static_cast<TLoadKind>(k)));
    line(QStringLiteral("all"), total);
    out << QStringLiteral("rows: %1 acknowledged, %2 stored, %3 lost, %4 duplicated\n")
               .arg(rows.Acked)
               .arg(rows.Stored)
               .arg(rows.Lost)
               .arg(rows.Duplicated);
    out << QStringLiteral("files: %1 acknowledged, %2 stored, %3 lost, %4 duplicated\n")
               .arg(files.Acked)
               .arg(files.Stored)
               .arg(files.Lost)
               .arg(files.Duplicated);
    out << "portal memory at the end: " << memory.join(QStringLiteral(", ")) << "\n";
    for (const QString& e : stats.FirstErrors())
        out << "error: " << e << "\n";
    if (!error.isEmpty())
        out << "cannot count what the portal stored: " << error << "\n";
    // At least one acknowledged row is required, since a run in which nothing was acknowledged
    // would also show no losses. Files have no such minimum: a short run may not reach its first
    // photo.
    const bool good = total.Errors == 0 && rows.Lost == 0 && rows.Duplicated == 0 && files.Lost == 0 &&
                      files.Duplicated == 0 && error.isEmpty() && rows.Acked > 0;
    out << (good ? "OK\n" : "FAILED\n");
    return good ? 0 : 1;
}
