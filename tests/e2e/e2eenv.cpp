/*
 * Builds a throw-away world in a temporary folder, runs the journey driver in it as a child
 * process, and compares what the driver says it stored with what the portal holds. Prepare comes
 * first, since the later steps use its certificates and scenario copy; extra orders are appended
 * before StartPortal, and a portal object must exist before a driver runs or received rows are
 * read. Driver output becomes a TJourneyRun, whose upper-case lines are parsed into facts. TAcks
 * adds up the acknowledgements over several runs, and CheckDelivery looks each one up in the
 * portal's database. Steps that fail during set-up leave their reason in Error.
 */
#include "e2eenv.h"

#include "portal/scenario.h"
#include "portal/sqlitedb.h"
#include "portal/scenariolint.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <csignal>
#include <cstdio>

namespace {

// The repository (the test runs with TAMBER_SOURCE_DIR set by CTest).
QString sourceDir() {
    return qEnvironmentVariable("TAMBER_SOURCE_DIR");
}

// A null column becomes an empty QString, so callers can compare it as plain text.
QString text(const QVariant& v) {
    return v.isNull() ? QString() : v.toString();
}

} // namespace

// Returns the digest as 64 lower-case hex digits, and an empty string when the file cannot be
// opened. CheckDelivery relies on that: a missing file never equals the digest the driver
// reported.
QString Sha256OfFile(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return QString::fromLatin1(h.result().toHex());
}

// ---------------------------------------------------------------- facts

QVector<TJourneyFact> TJourneyRun::All(const QString& key) const {
    QVector<TJourneyFact> out;
    for (const TJourneyFact& f : Facts)
        if (f.Key == key)
            out << f;
    return out;
}

// A missing key gives a default fact with an empty Key and no Values, so looking up a value in it
// yields an empty string.
TJourneyFact TJourneyRun::First(const QString& key) const {
    const QVector<TJourneyFact> all = All(key);
    return all.isEmpty() ? TJourneyFact() : all.first();
}

// Out and Err go in through one arg() call on purpose: both are replaced in a single pass, so a
// "%6" inside the driver's output is not taken for a placeholder.
QString TJourneyRun::Describe() const {
    return QStringLiteral("started %1, finished %2, exit code %3, %4\n--- stdout\n%5\n--- log\n%6")
        .arg(Started)
        .arg(Finished)
        .arg(ExitCode)
        .arg(Status == QProcess::NormalExit ? QStringLiteral("normal exit") : QStringLiteral("crashed/killed"))
        .arg(Out.join(QLatin1Char('\n')), Err);
}

TJourneyFact TE2EEnv::ParseFact(const QString& line) {
    // KEY k=v k=v ... (a value may contain blanks; a new pair starts at " word=")
    TJourneyFact f;
    // Example: "ACK order=7 value=a b" gives Key "ACK", then order "7" and value "a b". A line
    // without a blank is all key.
    const int sp = line.indexOf(QLatin1Char(' '));
    f.Key = sp < 0 ? line : line.left(sp);
    if (sp < 0)
        return f;
    static const QRegularExpression pair(QStringLiteral("(?:^| )([A-Za-z0-9]+)="));
    // rest keeps its leading blank, so the first pair matches the same " word=" form as the later
    // ones.
    const QString rest = line.mid(sp);
    QRegularExpressionMatchIterator it = pair.globalMatch(rest);
    QList<QRegularExpressionMatch> matches;
    while (it.hasNext())
        matches << it.next();
    // Each value runs from behind its own "=" to the start of the next match, the last one to the
    // end of the line. So a value that itself contains " word=" is cut there, and of two pairs
    // with the same name the later one wins.
    for (int i = 0; i < matches.size(); ++i) {
        const int start = matches[i].capturedEnd(0);
        const int end = i + 1 < matches.size() ? matches[i + 1].capturedStart(0) : rest.size();
        f.Values.insert(matches[i].captured(1), rest.mid(start, end - start));
    }
    return f;
}

// ---------------------------------------------------------------- set-up

bool TE2EEnv::CopyTree(const QString& from, const QString& to) {
    // Only files are listed, so an empty folder in the source does not appear in the copy.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        // QFile::copy refuses to overwrite, so an older target has to go first.
        QFile::remove(target);
        if (!QFile::copy(file, target)) {
            Error = QStringLiteral("cannot copy %1 to %2").arg(file, target);
            return false;
        }
    }
    return true;
}

// Stops at the first step that fails. The X server comes before the slower certificate step, and
// the folders for the client and the screenshots are made last, once the scenario has proved
// usable.
bool TE2EEnv::Prepare() {
    if (!Tmp.isValid()) {
        Error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString src = sourceDir();
    if (src.isEmpty()) {
        Error = QStringLiteral("TAMBER_SOURCE_DIR is not set");
        return false;
    }
    if (UseXServer && !XServer.Start(&Error))
        return false;
    // TAMBER_E2E_KEEP=1 keeps the run's folder (screenshots, logs of the driver runs).
    if (qEnvironmentVariableIntValue("TAMBER_E2E_KEEP") == 1) {
        Tmp.setAutoRemove(false);
        std::fprintf(stderr, "e2e: keeping %s\n", qPrintable(Tmp.path()));
    }
    // Certificates for 127.0.0.1 from a CA made for this run.
    const QString certs = Tmp.path() + QStringLiteral("/certs");
    QProcess mk;
    mk.start(QStringLiteral("bash"), {src + QStringLiteral("/scripts/make-certs"), certs});
    // waitForFinished is also false when bash could not be started or the two minutes ran out; the
    // message then may have no stderr text behind it.
    if (!mk.waitForFinished(120000) || mk.exitCode() != 0) {
        Error = QStringLiteral("make-certs failed: ") + QString::fromLocal8Bit(mk.readAllStandardError());
        return false;
    }
    CaFile = certs + QStringLiteral("/ca.pem");
    CertFile = certs + QStringLiteral("/server.pem");
    KeyFile = certs + QStringLiteral("/server.key");

    // The demo scenario, copied so that the run sees one fixed version of it.
    if (!CopyTree(src + QStringLiteral("/scenarios/demo"), ScenarioDir()))
        return false;
    // The copy is loaded and linted, not the source tree, because the portal will read the copy. A
    // single lint problem ends the set-up, so a later failure is not caused by a scenario that the
    // linter rejects.
    TScenario scenario;
    if (!LoadScenario(ScenarioDir(), scenario)) {
        Error = QStringLiteral("the scenario does not load: ") + LintScenario(scenario).join(QLatin1Char('\n'));
        return false;
    }
    const QStringList problems = LintScenario(scenario);
    if (!problems.isEmpty()) {
        Error = QStringLiteral("the scenario has lint problems:\n") + problems.join(QLatin1Char('\n'));
        return false;
    }
    QDir().mkpath(ClientDir());
    QDir().mkpath(ScreenshotDir());
    return true;
}

// DataDir is the same path at each call, which is what lets a restarted portal find its earlier
// data. Without the reset, make_unique would construct the new server while the old one still
// existed, with both on the same folder and perhaps the same port.
bool TE2EEnv::StartPortal(int port) {
    Server.reset(); // a restart: the old server closes its state first
    TPortalOptions o;
    o.Port = port;
    o.DataDir = Tmp.path() + QStringLiteral("/portal");
    o.ScenarioDir = ScenarioDir();
    o.Https = true;
    o.CertFile = CertFile;
    o.KeyFile = KeyFile;
    o.AutoApprove = true;
    o.LogToStderr = false;
    QDir().mkpath(o.DataDir);
    Server = std::make_unique<TPortalServer>(o);
    if (!Server->start(&Error)) {
        Error = QStringLiteral("the portal did not start: ") + Error;
        return false;
    }
    return true;
}

// The stopped object stays in Server, so Portal() still has something to refer to; StartPortal is
// what replaces it.
void TE2EEnv::StopPortal() {
    if (Server)
        Server->stop();
}

// Needs a portal object, as it asks Server for its URL. It is built anew for each driver start, so
// a portal restarted on another port is picked up by the next run.
QProcessEnvironment TE2EEnv::ClientEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TAMBER_PORTAL_URL"), Server->baseUrl());
    env.insert(QStringLiteral("TAMBER_DATA_DIR"), ClientDir());
    env.insert(QStringLiteral("TAMBER_CA_FILE"), CaFile);
    // Inserted after the fixed variables, so a test can override even the portal URL or the data
    // folder.
    for (auto it = ExtraEnv.cbegin(); it != ExtraEnv.cend(); ++it)
        env.insert(it.key(), it.value());
    // A running X server has the last word. Without one, a QT_QPA_PLATFORM from the caller's
    // environment or from ExtraEnv is kept, and offscreen is just the default.
    if (XServer.Running())
        XServer.AddTo(env);
    else if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// ---------------------------------------------------------------- the driver

namespace {

// Moves what the child has written so far into run without blocking. An unfinished line waits in
// partial for the next call, so the same partial must be passed throughout a run; otherwise a line
// could be split in two.
void collect(QProcess& p, TJourneyRun& run, QString& partial) {
    partial += QString::fromUtf8(p.readAllStandardOutput());
    int nl;
    while ((nl = partial.indexOf(QLatin1Char('\n'))) >= 0) {
        run.Out << partial.left(nl);
        partial.remove(0, nl + 1);
    }
    run.Err += QString::fromUtf8(p.readAllStandardError());
}

} // namespace

// An empty marker with no delay means no kill is planned.
TJourneyRun TE2EEnv::Run(const QStringList& args, int timeoutMs) {
    return RunUntilThenKill(args, QString(), timeoutMs);
}

TJourneyRun TE2EEnv::RunUntilThenKill(const QStringList& args, const QString& marker, int timeoutMs) {
    return RunAndKillAfter(args, marker, 0, timeoutMs);
}

// The common loop behind Run and RunUntilThenKill. It reads output until the driver ends or the
// deadline passes, and in between sends at most one SIGKILL. A driver that cannot be started
// returns early, with the reason in Err and no log file.
TJourneyRun TE2EEnv::RunAndKillAfter(const QStringList& args, const QString& marker, int delayMs, int timeoutMs) {
    const bool killing = !marker.isEmpty() || delayMs > 0;
    TJourneyRun run;
    QProcess p;
    p.setProcessEnvironment(ClientEnvironment());
    p.setWorkingDirectory(Tmp.path());
    p.start(QStringLiteral(TAMBER_JOURNEY_EXE), args);
    run.Started = p.waitForStarted(30000);
    if (!run.Started) {
        run.Err = p.errorString();
        return run;
    }
    QString partial;
    QElapsedTimer clock;
    clock.start();
    // -1 means the marker has not been seen yet. With no marker the delay counts from 0, the
    // moment the clock started.
    qint64 markerSeenAt = marker.isEmpty() ? 0 : -1;
    while (p.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs) {
        // Short waits while a kill is due, so that it lands close to its moment.
        p.waitForReadyRead(killing && !run.Killed ? 5 : 200);
        collect(p, run, partial);
        // Runs on each pass, even when no new line came, so the callback itself must remember what
        // it has already done. It runs in this loop, so a slow callback also delays the kill.
        if (WhileRunning)
            WhileRunning(run.Out);
        if (!killing || run.Killed)
            continue;
        // Out holds complete lines only, so half a marker line does not count. The time noted is
        // when the line was read here, not when the driver wrote it.
        if (markerSeenAt < 0) {
            for (const QString& line : std::as_const(run.Out))
                if (line.startsWith(marker)) {
                    markerSeenAt = clock.elapsed();
                    break;
                }
        }
        // Example: marker read at 1200 ms and delayMs 300 means the kill falls on the first pass
        // at 1500 ms or later.
        if (markerSeenAt >= 0 && clock.elapsed() >= markerSeenAt + delayMs) {
            // The client may have ended inside the wait above. QProcess has then
            // reaped it and reports the id 0, and kill(0) would end this test's own
            // process group (the test, and ctest or timeout with it). No wait runs
            // between this check and the kill, so a positive id is still the child.
            const auto pid = static_cast<pid_t>(p.processId());
            if (p.state() == QProcess::NotRunning || pid <= 0)
                break;
            ::kill(pid, SIGKILL);
            run.Killed = true;
        }
    }
    // A driver still running at the deadline gets five more seconds before it is killed. That kill
    // does not set Killed; a false Finished is the sign of a timeout.
    run.Finished = p.state() == QProcess::NotRunning || p.waitForFinished(5000);
    if (!run.Finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    // Fetches what arrived between the last pass and the end of the process. A last line without a
    // newline is still in partial and is added as a line of its own.
    collect(p, run, partial);
    if (!partial.isEmpty())
        run.Out << partial;
    run.ExitCode = p.exitCode();
    run.Status = p.exitStatus();
    run.Killed = run.Killed && run.Status == QProcess::CrashExit; // it may have ended just before
    // An upper-case first letter marks a fact; other output stays in Out alone.
    for (const QString& line : std::as_const(run.Out))
        if (!line.isEmpty() && line.at(0).isUpper())
            run.Facts << ParseFact(line);
    // The whole log of each run, for a look after a failure (messages are cut short).
    QFile log(Tmp.path() + QStringLiteral("/journey-%1.log").arg(++Runs, 2, 10, QLatin1Char('0')));
    if (log.open(QIODevice::WriteOnly))
        log.write((args.join(QLatin1Char(' ')) + QLatin1Char('\n') + run.Out.join(QLatin1Char('\n')) +
                   QStringLiteral("\n--- log\n") + run.Err)
                      .toUtf8());
    return run;
}

// Returns without waiting for the process to start. The caller owns it and must keep it until
// WaitDriver, since destroying a running QProcess kills it. Use a different logName for each
// driver: the output files are truncated at the start.
std::unique_ptr<QProcess> TE2EEnv::StartDriver(const QStringList& args, const QString& logName) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(ClientEnvironment());
    p->setWorkingDirectory(Tmp.path());
    p->setStandardOutputFile(Tmp.filePath(logName + QStringLiteral(".out")));
    p->setStandardErrorFile(Tmp.filePath(logName + QStringLiteral(".log")));
    p->start(QStringLiteral(TAMBER_JOURNEY_EXE), args);
    return p;
}

// logName must be the one given to StartDriver, as the output is read back from those files.
// Unlike in the runs above, a kill at the deadline sets Killed here.
TJourneyRun TE2EEnv::WaitDriver(QProcess& p, const QString& logName, int timeoutMs) {
    TJourneyRun run;
    run.Started = p.state() != QProcess::NotRunning || p.exitStatus() == QProcess::NormalExit;
    run.Finished = p.state() == QProcess::NotRunning || p.waitForFinished(timeoutMs);
    if (!run.Finished) {
        p.kill();
        p.waitForFinished(10000);
        run.Killed = true;
    }
    run.ExitCode = p.exitCode();
    run.Status = p.exitStatus();
    // Read only after the process has ended or been killed, so that the files hold all it wrote.
    QFile out(Tmp.filePath(logName + QStringLiteral(".out"))), err(Tmp.filePath(logName + QStringLiteral(".log")));
    if (out.open(QIODevice::ReadOnly))
        run.Out = QString::fromUtf8(out.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (err.open(QIODevice::ReadOnly))
        run.Err = QString::fromUtf8(err.readAll());
    for (const QString& line : std::as_const(run.Out))
        if (!line.isEmpty() && line.at(0).isUpper())
            run.Facts << ParseFact(line);
    return run;
}

// ---------------------------------------------------------------- what the portal received

QVector<TReceivedRow> TE2EEnv::ReceivedRows(qint64 mdevice) {
    QVector<TReceivedRow> rows;
    TPortalState& state = Server->state();
    // Held until the function returns, while the portal may be serving requests in this process.
    // Callers must not hold this lock already, because std::mutex is not recursive.
    std::lock_guard<std::mutex> lock(state.Lock());
    // The order by Id matters to LatestRows and CheckDelivery: both let a later row overwrite an
    // earlier one. The indexes below follow the column order here, with Value1 to Value5 at 5 to 9
    // and Id at 12.
    const auto result = state.Db().Query(
        QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,Created,Id "
                       "FROM ExportRow WHERE Device=?1 ORDER BY Id"),
        {mdevice});
    for (const auto& r : result) {
        TReceivedRow row;
        row.RowId = r[0].toLongLong();
        row.MOrder = r[1].toLongLong();
        row.DType = r[2].toInt();
        row.Offset1 = r[3].toLongLong();
        row.Offset2 = r[4].toLongLong();
        for (int i = 0; i < 5; ++i)
            row.Value[i] = text(r[5 + i]);
        row.Status = text(r[10]);
        row.Created = text(r[11]);
        row.Version = r[12].toLongLong();
        rows << row;
    }
    return rows;
}

// Example: versions 4 and 9 of row 2 leave only version 9. The map is keyed by RowId, which also
// gives the sorted result.
QVector<TReceivedRow> TE2EEnv::LatestRows(qint64 mdevice, qint64 morder) {
    QMap<qint64, TReceivedRow> latest;
    for (const TReceivedRow& r : ReceivedRows(mdevice))
        if (r.MOrder == morder)
            latest[r.RowId] = r; // versions come oldest first
    return latest.values().toVector();
}

// Adds to what earlier runs left, so one TAcks can span a killed run and the one after it. Order
// 12 with value AB is stored as "12|AB", the same form that CheckDelivery builds from the portal's
// rows.
void TAcks::Collect(const TJourneyRun& run) {
    for (const TJourneyFact& f : run.All(QStringLiteral("ACK")))
        Values[f.Values.value(QStringLiteral("order")) + QLatin1Char('|') + f.Values.value(QStringLiteral("value"))]++;
    for (const TJourneyFact& f : run.All(QStringLiteral("ACK-FILE")))
        Files << f.Values.value(QStringLiteral("order")) + QLatin1Char('|') + f.Values.value(QStringLiteral("sha256"));
}

QString TDelivery::Describe() const {
    return QStringLiteral("lost: [%1]; duplicated: [%2]; files missing or changed: [%3]")
        .arg(Lost.join(QStringLiteral(", ")), Duplicated.join(QStringLiteral(", ")), BadFiles.join(QStringLiteral(", ")));
}

// Checks in one direction: each acknowledged item must have arrived. A row that arrived without an
// acknowledgement is not reported, and Abnormal is counted but plays no part in Ok().
TDelivery TE2EEnv::CheckDelivery(qint64 mdevice, const TAcks& acks) {
    TDelivery d;
    QMap<qint64, TReceivedRow> latest; // the newest version of each queue row
    for (const TReceivedRow& r : ReceivedRows(mdevice))
        latest[r.RowId] = r;
    // Two versions of one queue row count once, while the same value in rows 5 and 9 counts as 2
    // and is listed as "12|AB (2 rows)".
    QMap<QString, int> arrived; // "order|value" of code rows -> distinct queue rows
    for (const TReceivedRow& r : std::as_const(latest)) {
        if (r.DType == 3001)
            arrived[QString::number(r.MOrder) + QLatin1Char('|') + r.Value[0]]++;
        if (r.DType == 49)
            ++d.Abnormal;
    }
    // Only the keys of acks.Values are used. A value acknowledged twice, say again after a
    // restart, is still expected in exactly one queue row.
    for (auto it = acks.Values.cbegin(); it != acks.Values.cend(); ++it) {
        const int n = arrived.value(it.key());
        if (n == 0)
            d.Lost << it.key();
        else if (n > 1)
            d.Duplicated << QStringLiteral("%1 (%2 rows)").arg(it.key()).arg(n);
    }
    TPortalState& state = Server->state();
    // Taken only now because ReceivedRows locks the same mutex itself; locking before that call
    // would deadlock.
    std::lock_guard<std::mutex> lock(state.Lock());
    for (const QString& file : acks.Files) {
        const qint64 order = file.section(QLatin1Char('|'), 0, 0).toLongLong();
        const QString sha = file.section(QLatin1Char('|'), 1);
        const auto rows = state.Db().Query(
            QStringLiteral("SELECT StoredFile FROM ReceivedFile WHERE Device=?1 AND MOrder=?2 AND Sha256=?3"),
            {mdevice, order, sha});
        // No database entry counts as bad. With several entries for the same order and digest,
        // each stored file must still hash to that digest.
        bool intact = !rows.isEmpty();
        for (const auto& row : rows) {
            QString stored = row.value(0).toString();
            // Relative names are resolved against the data folder that StartPortal sets.
            if (QFileInfo(stored).isRelative())
                stored = Tmp.path() + QStringLiteral("/portal/") + stored;
            intact = intact && Sha256OfFile(stored) == sha;
        }
        if (!intact)
            d.BadFiles << file;
    }
    return d;
}

// Ids run from first to first + count - 1, and nothing checks whether the file already has them.
// perStreet must not be 0, as it divides. Example with perStreet 4: i = 5 gives "Prüfweg 2", house
// number 2, and being odd the "Störung Warmwasser" name.
bool TE2EEnv::AddTestOrders(int first, int count, int perStreet) {
    QFile f(ScenarioDir() + QStringLiteral("/data/faults.txt"));
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return false;
    QByteArray out;
    // Each record begins with a newline, so "@MOrder" starts on a line of its own even if the file
    // does not end with one.
    for (int i = 0; i < count; ++i)
        // Two kinds of work per street, so that the order list shows all three levels.
        out += QStringLiteral("\n@MOrder\nId=%1\nName=%5\nOrderNr=KT-%2\nMProject=1\nScenario=3000\n"
                              "LocationStreet=Prüfweg %3\nLocationHNr=%4\nLocationZipCode=01067\nLocationTown=Dresden\n"
                              "LocationCountry=D\nCustomerLine1=Prüfkunde %2\nStatus1=1\nStatus2=0\n")
                   .arg(first + i)
                   .arg(i)
                   .arg(i / perStreet + 1)
                   .arg(i % perStreet + 1)
                   .arg(i % 2 ? QStringLiteral("Störung Warmwasser") : QStringLiteral("Störung Heizung"))
                   .toUtf8();
    return f.write(out) == out.size();
}

// Appends to the same file as AddTestOrders, so the two id ranges should be kept apart. Example
// with perStreet 4: i = 9 gives "Messweg 3", house number 2.
bool TE2EEnv::AddMeterOrders(int first, int count, int perStreet) {
    QFile f(ScenarioDir() + QStringLiteral("/data/faults.txt"));
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return false;
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("\n@MOrder\nId=%1\nName=Zählerwechsel\nOrderNr=MW-%2\nMProject=1\nScenario=1000\n"
                              "LocationStreet=Messweg %3\nLocationHNr=%4\nLocationZipCode=01067\nLocationTown=Dresden\n"
                              "LocationCountry=D\nCustomerLine1=Messkunde %2\nStatus1=1\nStatus2=0\n")
                   .arg(first + i)
                   .arg(i)
                   .arg(i / perStreet + 1)
                   .arg(i % perStreet + 1)
                   .toUtf8();
    return f.write(out) == out.size();
}

// Call it while no client is running: the files are copied one after another, and a write in
// between would give a copy that does not fit together.
QString TE2EEnv::ClientIntegrity(const QStringList& skip) const {
    QStringList problems;
    for (const QString& name : {QStringLiteral("work.sdb"), QStringLiteral("import.sdb"), QStringLiteral("export.sdb")}) {
        const QString file = ClientDir() + name;
        if (!QFile::exists(file) || skip.contains(name))
            continue;
        // Checked on a copy that is opened for writing: a kill in the middle of a
        // write leaves a hot journal, which the client's next open rolls back (a
        // read-only open cannot, and refuses the database).
        QTemporaryDir copyDir;
        const QString copy = copyDir.filePath(name);
        // The side files keep the copy's base name, since SQLite finds a journal by the database's
        // name. Without them the check would see the half-written state instead of the one after
        // recovery.
        for (const QString& side : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")})
            if (QFile::exists(file + side))
                QFile::copy(file + side, copy + side);
        TPortalSqlite db;
        QString result = QStringLiteral("does not open");
        if (db.Open(copy, false, false)) {
            const auto rows = db.Query(QStringLiteral("PRAGMA integrity_check"));
            // A sound database answers with the single row "ok"; otherwise only the first problem
            // is reported.
            result = rows.isEmpty() ? QStringLiteral("no answer (%1)").arg(db.Error()) : rows.first().value(0).toString();
        } else {
            result += QStringLiteral(" (%1)").arg(db.Error());
        }
        if (result != QLatin1String("ok"))
            problems << name + QStringLiteral(": ") + result;
    }
    return problems.join(QStringLiteral("; "));
}

// Only builds the path, so the file need not exist yet.
QString TE2EEnv::LastImport(qint64 mdevice) const {
    return Tmp.path() + QStringLiteral("/portal/imports/%1/last-import.sdb").arg(mdevice);
}
