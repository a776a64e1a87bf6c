// The data-path soak: the real client (tamber-journey) works through random technician
// rounds against the reference portal over HTTPS — fault orders with values and a
// signature, meter exchanges with a scanned number and photos taken with or without a
// known position, finished or left open — while each round may bring trouble:
//   - a portal fault (connection refused, 500 at any exchange, a dropped connection, an
//     empty, truncated or damaged import, a refused export);
//   - a SIGKILL at a random step;
//   - a second start of the program on the same data folder while the first runs (and
//     the advice of its error screen followed);
//   - a disk-full spell (the data folder is a small tmpfs, shrunk to a few hundred KB free);
//   - an export file damaged on the device between two runs (a power loss while it was
//     built);
//   - a clock jump past every retention limit (libfaketime: 8, 31, 43 or 50 days on).
// At the end a clean run transfers everything, and then:
//   - every value the client acknowledged is on the portal in exactly one queue row;
//   - every photo and signature it acknowledged arrived once (one device row) and
//     byte-identical;
//   - every database of the client passes PRAGMA integrity_check (after every round too);
//   - each order's status on the device matches the portal's, and every order the
//     client finished is finished on the portal.
// Failures are collected and reported together with the figures of the run.
//
// TAMBER_SOAK_ROUNDS sets the number of rounds (6 by default, as in ./test; scripts/soak
// runs 1,000), TAMBER_SOAK_SEED the random seed (printed). TAMBER_SOAK_ALL=1 (scripts/soak)
// adds the kinds of trouble that ./test leaves out (kLongOnly below, each with its cause);
// TAMBER_SOAK_ONLY=kind,... brings only those kinds (position-photo, kill, second-start,
// second-start-advice, disk-full, clock-jump, damaged-export, faults or one fault spec),
// TAMBER_SOAK_EXCEPT=kind,... never those.
// TAMBER_SOAK_MINUTES=N starts no round after N minutes (then the clean end and the checks).
// TAMBER_SOAK_VERBOSE=1 logs the whole run of a journey that failed; TAMBER_SOAK_KEEP=1
// keeps the run's folder.
#include "e2eenv.h"

#include "portal/portalfaults.h"
#include "portal/sqlitedb.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/statvfs.h>

namespace {

// Test orders: meter exchanges from 60001, fault orders from 70001 (up to 9,995 rounds).
constexpr int kFirstMeterOrder = 60001;
constexpr int kFirstFaultOrder = 70001;
constexpr int kPerStreet = 20;
constexpr qint64 kDataFolderSize = 512LL << 20; // the tmpfs outside the disk-full spells
const char* const kFakeTimeLib = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

int SoakRounds() {
    const int rounds = qEnvironmentVariableIntValue("TAMBER_SOAK_ROUNDS");
    return rounds > 0 ? rounds : 6;
}

// Kinds of trouble that ./test leaves out while the client still fails them; scripts/soak
// runs them all. Each entry names the check it breaks and why.
const QMap<QString, QString> kLongOnly = {
    // Empty since the one-instance lock, the all-or-nothing screen stores and the age
    // clean-up that keeps unsent data arrived. Before, four kinds were left out here:
    // second-start-advice (the second instance's fresh start wiped the data folder),
    // second-start (the second instance took a locked import.sdb for unreadable and
    // deleted it), disk-full (a store failing on a full disk went unnoticed) and
    // clock-jump (the clean-up deleted unsent files and queue rows by age).
};

// Portal faults of a round (a fault spec of portalfaults.h, or "refused": the portal is down).
const QStringList kPortalFaults = {
    QStringLiteral("refused"),
    QStringLiteral("check:status=500"),
    QStringLiteral("upload:status=500"),
    QStringLiteral("upload:status=400"), // a refused export
    QStringLiteral("upload:drop=1"),
    QStringLiteral("file:status=500"),
    QStringLiteral("file:drop=1"),
    QStringLiteral("import:status=500"),
    QStringLiteral("import:drop=1"),
    QStringLiteral("import:body=empty"),
    QStringLiteral("import:body=truncated"),
    QStringLiteral("import:body=notzlib"),
    QStringLiteral("import:body=notsqlite"),
};

struct TRoundPlan {
    QString Journey;        // --plan of the driver
    QString Fault;          // empty: the portal is healthy
    QString KillMarker;     // with Kill
    int KillDelayMs = 0;
    bool Kill = false;
    bool Second = false, FollowAdvice = false;
    QString SecondMarker;
    int FreeKb = 0;          // > 0: a disk-full spell with that much room
    int ClockJumpDays = 0;   // > 0: the device's clock jumps on by that much before the round
    bool DamageExport = false; // after the round: a left-over export.sdb is truncated
    bool Troubled() const { return !Fault.isEmpty() || Kill || Second || FreeKb > 0; }
    QString Describe() const {
        QStringList parts{QStringLiteral("plan ") + Journey};
        if (!Fault.isEmpty())
            parts << QStringLiteral("fault ") + Fault;
        if (Kill)
            parts << QStringLiteral("kill at %1+%2ms").arg(KillMarker.isEmpty() ? QStringLiteral("start") : KillMarker.trimmed()).arg(KillDelayMs);
        if (Second)
            parts << QStringLiteral("second start at %1%2").arg(SecondMarker.trimmed(), FollowAdvice ? QStringLiteral(" (advice followed)") : QString());
        if (FreeKb > 0)
            parts << QStringLiteral("disk full (%1 KB free)").arg(FreeKb);
        if (ClockJumpDays > 0)
            parts << QStringLiteral("clock +%1 days").arg(ClockJumpDays);
        if (DamageExport)
            parts << QStringLiteral("damaged export");
        return parts.join(QStringLiteral(", "));
    }
};

// An acknowledged file: what it was and where it came from. Files are told apart by
// their path on the device: the demo camera's frames and the drawn signatures repeat, so
// many files have the same content.
struct TAckedFile {
    QString Kind; // photo, signature
    QString Sha256;
    qint64 Order = 0;
    bool Position = false;
    int Round = 0;
};

QString RunTool(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()).trimmed();
}

} // namespace

class TSoakTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void soak();

private:
    bool Allowed(const QString& kind) const {
        if (Except.contains(kind))
            return false;
        if (!Only.isEmpty())
            return Only.contains(kind) || (kind.contains(QLatin1Char(':')) && Only.contains(QStringLiteral("faults"))) ||
                   (kind == QLatin1String("refused") && Only.contains(QStringLiteral("faults")));
        return All || !kLongOnly.contains(kind);
    }
    TRoundPlan Plan();
    void Fail(int round, const QString& what) {
        Failures << (round > 0 ? QStringLiteral("round %1: %2").arg(round).arg(what) : what);
        qWarning("soak: %s", qPrintable(Failures.last()));
    }
    // The data folder's tmpfs with that much room left (0: back to its normal size).
    bool SetFreeRoom(int freeKb);
    void SetClock();
    void CollectAcks(const TJourneyRun& run, int round);
    // Status (MData DType 1) of the test orders on the device, from a copy of work.sdb.
    QMap<qint64, QString> DeviceStatus(QString* error) const;
    void CheckValues(qint64 device);
    void CheckFiles(qint64 device);
    void CheckStatus(qint64 device);

    TE2EEnv Env;
    QRandomGenerator Random;
    int Rounds = 0, RoundsRun = 0;
    int SetupRounds = 0; // rounds in a row that ended on a setup screen
    int Minutes = 0; // TAMBER_SOAK_MINUTES: no round starts after that many minutes
    bool All = false;
    QStringList Except; // TAMBER_SOAK_EXCEPT: never these kinds
    QStringList Only; // TAMBER_SOAK_ONLY: just these kinds of trouble (a fault spec, "faults", "kill", ...)
    bool Keep = false;
    bool Verbose = false; // TAMBER_SOAK_VERBOSE=1: the whole log of a journey that failed under trouble
    bool Tmpfs = false;    // the data folder is a tmpfs of its own (disk-full spells)
    bool FakeTime = false; // libfaketime is there (clock jumps)
    int ClockDays = 0;     // the device clock's lead, in days
    int Port = 0;

    // What the client acknowledged.
    QMap<QString, int> AckedValues;            // "order|dtype|value" -> times acknowledged
    QMap<QString, TAckedFile> AckedFiles;      // the file's path on the device -> file
    QSet<qint64> Finished;                     // orders the client reported finished

    // Figures.
    QMap<QString, int> FaultsByKind, KillsAt, Journeys;
    QString DamagedExportStamp; // size and time of the export damaged on purpose, while it lasts
    static QString ExportStamp(const QFileInfo& fi) {
        return QStringLiteral("%1/%2").arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
    }
    int Kills = 0, Seconds = 0, AdviceFollowed = 0, DiskFull = 0, ClockJumps = 0, DamagedExports = 0;
    int FailedTransfers = 0, FailedTransfersClean = 0, FailedRuns = 0;
    qint64 StatusCompared = 0;
    QStringList SecondScreens;
    QStringList Failures;
};

void TSoakTest::initTestCase() {
    Rounds = SoakRounds();
    All = qEnvironmentVariableIntValue("TAMBER_SOAK_ALL") == 1;
    Verbose = qEnvironmentVariableIntValue("TAMBER_SOAK_VERBOSE") == 1;
    Minutes = qEnvironmentVariableIntValue("TAMBER_SOAK_MINUTES");
    Only = qEnvironmentVariable("TAMBER_SOAK_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    Except = qEnvironmentVariable("TAMBER_SOAK_EXCEPT").split(QLatin1Char(','), Qt::SkipEmptyParts);
    bool seeded = false;
    quint32 seed = qEnvironmentVariable("TAMBER_SOAK_SEED").toUInt(&seeded);
    if (!seeded)
        seed = QRandomGenerator::global()->generate();
    Random.seed(seed);
    qInfo("soak: %d rounds, TAMBER_SOAK_SEED=%u, %s", Rounds, seed,
          All ? "every kind of trouble" : "the kinds of trouble the client passes");

    if (!All)
        for (auto it = kLongOnly.cbegin(); it != kLongOnly.cend(); ++it)
            qInfo("soak: left out here (scripts/soak runs it): %s, because %s", qPrintable(it.key()), qPrintable(it.value()));
    QVERIFY2(Env.Prepare(), qPrintable(Env.Error));
    Keep = qEnvironmentVariableIntValue("TAMBER_SOAK_KEEP") == 1;
    if (Keep) {
        Env.KeepDir();
        qInfo("soak: the run's folder stays: %s", qPrintable(Env.Dir()));
    }
    QVERIFY(Env.AddTestOrders(kFirstFaultOrder, Rounds + 4, kPerStreet));
    QVERIFY(Env.AddMeterOrders(kFirstMeterOrder, Rounds + 4, kPerStreet));

    // The data folder as a tmpfs of its own, so that a spell can fill it up.
    int rc = -1;
    const QString out = RunTool(QStringLiteral("mount"),
                            {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                             QStringLiteral("size=%1").arg(kDataFolderSize), QStringLiteral("tmpfs"), Env.ClientDir()},
                            &rc);
    Tmpfs = rc == 0;
    if (!Tmpfs)
        qInfo("soak: no disk-full spells, the data folder cannot be a tmpfs here (%s)", qPrintable(out));
    FakeTime = QFile::exists(QString::fromLatin1(kFakeTimeLib));
    if (!FakeTime)
        qInfo("soak: no clock jumps, %s is missing (scripts/install-deps installs libfaketime)", kFakeTimeLib);

    QVERIFY2(Env.StartPortal(), qPrintable(Env.Error));
    Port = Env.Portal().port();
    Env.ExtraEnv.insert(QStringLiteral("TAMBER_CAMERA_SOURCE"),
                        QStringLiteral("file:") + qEnvironmentVariable("TAMBER_SOURCE_DIR") + QStringLiteral("/scenarios/demo/camera"));
    if (qEnvironmentVariableIsSet("NOPOS")) {} else Env.ExtraEnv.insert(QStringLiteral("TAMBER_POSITION_SOURCE"),
                        QStringLiteral("nmea:") + qEnvironmentVariable("TAMBER_SOURCE_DIR") + QStringLiteral("/scenarios/demo/drive.nmea"));
    // A failing exchange gives up after a few seconds (a dropped connection, a slow portal).
    Env.ExtraEnv.insert(QStringLiteral("TAMBER_HTTP_TIMEOUT"), QStringLiteral("8"));
}

void TSoakTest::cleanupTestCase() {
    Env.StopPortal();
    if (Tmpfs && Keep) // the data folder's tmpfs goes with the run: a copy stays
        RunTool(QStringLiteral("cp"), {QStringLiteral("-a"), Env.ClientDir(), Env.Dir() + QStringLiteral("/client-kept")});
    if (Tmpfs)
        RunTool(QStringLiteral("umount"), {QStringLiteral("-l"), Env.ClientDir()});
}

TRoundPlan TSoakTest::Plan() {
    auto chance = [this](int percent) { return static_cast<int>(Random.bounded(100)) < percent; };
    // A kind of trouble named in TAMBER_SOAK_ONLY comes in most rounds.
    auto trouble = [&](const QString& kind, int percent) {
        return Allowed(kind) && chance(Only.contains(kind) ? 60 : percent);
    };
    TRoundPlan p;
    const bool photoTrouble = Only.contains(QStringLiteral("position-photo"));
    const bool meter = photoTrouble || chance(50);
    const int photos = meter ? static_cast<int>(Random.bounded(photoTrouble ? 1 : 0, 3)) : 0;
    const bool position = photos > 0 && trouble(QStringLiteral("position-photo"), 50);
    const bool finish = chance(85);
    const bool transfer = chance(80);
    p.Journey = QStringLiteral("%1,%2,%3,%4,%5")
                    .arg(meter ? QStringLiteral("meter") : QStringLiteral("fault"))
                    .arg(photos)
                    .arg(position ? 1 : 0)
                    .arg(finish ? 1 : 0)
                    .arg(transfer ? 1 : 0);
    QStringList faults = kPortalFaults;
    if (!Only.isEmpty() && !Only.contains(QStringLiteral("faults"))) {
        faults.clear();
        for (const QString& kind : Only)
            if (kPortalFaults.contains(kind))
                faults << kind;
    }
    if (!faults.isEmpty() && chance(Only.isEmpty() ? 45 : 60)) {
        const QString f = faults.at(Random.bounded(faults.size()));
        if (Allowed(f))
            p.Fault = f;
    }
    if (trouble(QStringLiteral("kill"), 30)) {
        static const QStringList markers = {QString(),           QStringLiteral("READY"),    QStringLiteral("OPENED"),
                                            QStringLiteral("ACK "), QStringLiteral("PHOTO"),   QStringLiteral("SIGNING"),
                                            QStringLiteral("ACK-FILE"), QStringLiteral("TRANSFER-START"),
                                            QStringLiteral("TRANSFERRED")};
        p.Kill = true;
        p.KillMarker = markers.at(Random.bounded(markers.size()));
        p.KillDelayMs = p.KillMarker.isEmpty() ? static_cast<int>(Random.bounded(4000))
                                               : static_cast<int>(Random.bounded(p.KillMarker == QLatin1String("TRANSFER-START") ? 3000 : 1200));
    }
    const bool advice = Only.contains(QStringLiteral("second-start-advice"));
    if (trouble(QStringLiteral("second-start"), 10) || (advice && chance(60))) {
        static const QStringList markers = {QStringLiteral("READY"), QStringLiteral("OPENED"), QStringLiteral("ACK"),
                                            QStringLiteral("TRANSFER-START")};
        p.Second = true;
        p.SecondMarker = markers.at(Random.bounded(markers.size()));
        p.FollowAdvice = advice || (chance(50) && Allowed(QStringLiteral("second-start-advice")));
    }
    if (Tmpfs && trouble(QStringLiteral("disk-full"), 10))
        p.FreeKb = 4 + static_cast<int>(Random.bounded(450)); // from a nearly full disk to a few hundred KB
    if (FakeTime && trouble(QStringLiteral("clock-jump"), 5)) {
        static const int days[] = {8, 31, 43, 50};
        p.ClockJumpDays = days[Random.bounded(4)];
    }
    p.DamageExport = trouble(QStringLiteral("damaged-export"), 8);
    return p;
}

bool TSoakTest::SetFreeRoom(int freeKb) {
    if (!Tmpfs)
        return false;
    qint64 size = kDataFolderSize;
    if (freeKb > 0) {
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(Env.ClientDir()).constData(), &st) != 0)
            return false;
        const qint64 used = static_cast<qint64>(st.f_blocks - st.f_bfree) * static_cast<qint64>(st.f_frsize);
        size = (used + freeKb * 1024LL + 4095) / 4096 * 4096;
    }
    int rc = -1;
    const QString out = RunTool(QStringLiteral("mount"),
                            {QStringLiteral("-o"), QStringLiteral("remount,size=%1").arg(size), Env.ClientDir()}, &rc);
    if (rc != 0)
        qWarning("soak: the data folder could not be resized to %lld bytes: %s", static_cast<long long>(size), qPrintable(out));
    return rc == 0;
}

void TSoakTest::SetClock() {
    if (ClockDays == 0) {
        Env.ExtraEnv.remove(QStringLiteral("LD_PRELOAD"));
        Env.ExtraEnv.remove(QStringLiteral("FAKETIME"));
        Env.ExtraEnv.remove(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"));
        return;
    }
    Env.ExtraEnv.insert(QStringLiteral("LD_PRELOAD"), QString::fromLatin1(kFakeTimeLib));
    Env.ExtraEnv.insert(QStringLiteral("FAKETIME"), QStringLiteral("+%1d").arg(ClockDays));
    // Timers and timeouts keep running on the real monotonic clock.
    Env.ExtraEnv.insert(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
}

void TSoakTest::CollectAcks(const TJourneyRun& run, int round) {
    for (const TJourneyFact& f : run.All(QStringLiteral("ACK")))
        AckedValues[f.Values.value(QStringLiteral("order")) + QLatin1Char('|') + f.Values.value(QStringLiteral("dtype")) +
                    QLatin1Char('|') + f.Values.value(QStringLiteral("value"))]++;
    for (const TJourneyFact& f : run.All(QStringLiteral("ACK-FILE"))) {
        TAckedFile a;
        a.Kind = f.Values.value(QStringLiteral("kind"));
        a.Order = f.Values.value(QStringLiteral("order")).toLongLong();
        a.Position = f.Values.value(QStringLiteral("position")) == QLatin1String("1");
        a.Round = round;
        a.Sha256 = f.Values.value(QStringLiteral("sha256"));
        AckedFiles.insert(f.Values.value(QStringLiteral("file")), a);
        Journeys[a.Kind == QLatin1String("photo") ? (a.Position ? QStringLiteral("photos with a position") : QStringLiteral("photos without a position"))
                                                 : QStringLiteral("signatures")]++;
    }
    for (const TJourneyFact& f : run.All(QStringLiteral("FINISHED")))
        if (f.Values.contains(QStringLiteral("order")))
            Finished.insert(f.Values.value(QStringLiteral("order")).toLongLong());
    FailedTransfers += static_cast<int>(run.All(QStringLiteral("TRANSFER-FAILED")).size());
}

void TSoakTest::soak() {
    const TJourneyRun first = Env.Run({QStringLiteral("--first-start")});
    QVERIFY2(first.Finished && first.ExitCode == 0, qPrintable(first.Describe()));
    const QVector<TPortalDevice> devices = Env.Portal().state().Devices();
    QCOMPARE(devices.size(), 1);
    const qint64 device = devices.first().MDevice;
    const QStringList orders = {QStringLiteral("--orders"),
                                QStringLiteral("%1,%2,%3").arg(kFirstFaultOrder).arg(Rounds + 4).arg(kPerStreet),
                                QStringLiteral("--meter-orders"),
                                QStringLiteral("%1,%2,%3").arg(kFirstMeterOrder).arg(Rounds + 4).arg(kPerStreet),
                                QStringLiteral("--tolerate-failed-transfer")};

    QElapsedTimer clock;
    clock.start();
    for (int round = 1; round <= Rounds; ++round) {
        if (Minutes > 0 && clock.elapsed() > Minutes * 60000LL) {
            qInfo("soak: %d minutes are up after %d rounds", Minutes, round - 1);
            break;
        }
        const TRoundPlan plan = Plan();
        qInfo("soak round %d: %s", round, qPrintable(plan.Describe()));
        Journeys[plan.Journey.section(QLatin1Char(','), 0, 0) == QLatin1String("meter") ? QStringLiteral("meter exchanges")
                                                                                       : QStringLiteral("fault orders")]++;
        if (plan.ClockJumpDays > 0) {
            // The certificates hold for 825 days; past 700 days the clock is set right
            // again (a network time correction, a jump backwards).
            ClockDays = ClockDays + plan.ClockJumpDays > 700 ? 0 : ClockDays + plan.ClockJumpDays;
            ++ClockJumps;
        }
        SetClock();
        if (!plan.Fault.isEmpty()) {
            FaultsByKind[plan.Fault]++;
            if (plan.Fault == QLatin1String("refused")) {
                Env.StopPortal();
            } else {
                TPortalExchange exchange;
                TPortalFault f;
                QString error;
                QVERIFY2(ParseFaultSpec(plan.Fault, exchange, f, &error), qPrintable(error));
                Env.Portal().setFault(exchange, f);
            }
        }
        const bool spell = plan.FreeKb > 0 && SetFreeRoom(plan.FreeKb);
        if (spell)
            ++DiskFull;

        std::unique_ptr<QProcess> second;
        const QString secondLog = QStringLiteral("second-%1").arg(round);
        if (plan.Second)
            Env.WhileRunning = [&](const QStringList& out) {
                if (second)
                    return;
                for (const QString& line : out)
                    if (line.startsWith(plan.SecondMarker)) {
                        QStringList args{QStringLiteral("--second-start")};
                        if (plan.FollowAdvice)
                            args << QStringLiteral("--follow-advice");
                        second = Env.StartDriver(args, secondLog);
                        return;
                    }
            };
        const QStringList args = QStringList{QStringLiteral("--soak-round"), QString::number(round), QStringLiteral("--plan"), plan.Journey} + orders;
        const TJourneyRun run = plan.Kill ? Env.RunAndKillAfter(args, plan.KillMarker, qMax(1, plan.KillDelayMs), 240000)
                                          : Env.Run(args, 240000);
        Env.WhileRunning = nullptr;
        if (second) {
            const TJourneyRun s = Env.WaitDriver(*second, secondLog, 90000);
            ++Seconds;
            const TJourneyFact shown = s.First(QStringLiteral("SECOND"));
            SecondScreens << (shown.Key.isEmpty() ? QStringLiteral("exit %1").arg(s.ExitCode)
                                                  : shown.Values.value(QStringLiteral("screen")));
            if (!s.All(QStringLiteral("SECOND-ADVICE-FOLLOWED")).isEmpty())
                ++AdviceFollowed;
            if (!s.Finished || s.Killed)
                Fail(round, QStringLiteral("the second start did not end within 90 s:\n") + s.Describe());
        }
        if (spell)
            SetFreeRoom(0);
        if (plan.Fault == QLatin1String("refused"))
            QVERIFY2(Env.StartPortal(Port), qPrintable(Env.Error));
        else if (!plan.Fault.isEmpty())
            Env.Portal().clearFaults();
        // Checked before the export is damaged on purpose below; the damaged export is
        // left out for as long as the client leaves it as it is.
        const QFileInfo exportInfo(Env.ClientDir() + QStringLiteral("export.sdb"));
        const bool stillDamaged = !DamagedExportStamp.isEmpty() && exportInfo.exists() &&
                                  DamagedExportStamp == ExportStamp(exportInfo);
        if (!stillDamaged)
            DamagedExportStamp.clear();
        const QString broken = Env.ClientIntegrity(stillDamaged ? QStringList{QStringLiteral("export.sdb")} : QStringList());
        if (!broken.isEmpty())
            Fail(round, QStringLiteral("damaged database after %1: %2").arg(plan.Describe(), broken));
        if (plan.DamageExport) {
            // A power loss while the export was built and renamed: the export left from
            // a refused upload is cut in half, or an empty one stands in the way.
            QFile exportDb(Env.ClientDir() + QStringLiteral("export.sdb"));
            const bool left = exportDb.exists();
            if (exportDb.open(QIODevice::ReadWrite)) {
                exportDb.resize(left ? exportDb.size() / 2 : 0);
                exportDb.close();
                DamagedExportStamp = ExportStamp(QFileInfo(exportDb.fileName()));
                ++DamagedExports;
            }
        }

        CollectAcks(run, round);
        if (run.Killed) {
            ++Kills;
            KillsAt[plan.KillMarker.isEmpty() ? QStringLiteral("start") : plan.KillMarker.trimmed()]++;
        }
        if (!run.Finished)
            Fail(round, QStringLiteral("the client did not end (%1):\n%2").arg(plan.Describe(), run.Describe()));
        else if (!run.Killed && run.ExitCode != 0) {
            ++FailedRuns;
            // The clock's lead counts as trouble as long as it lasts.
            if (!plan.Troubled() && ClockDays == 0)
                Fail(round, QStringLiteral("a round without trouble failed (%1):\n%2").arg(plan.Describe(), run.Describe()));
            else
                qInfo("soak round %d: the journey failed under trouble: %s", round,
                      qPrintable(Verbose ? run.Describe()
                                         : run.Err.section(QStringLiteral("journey failed: "), 1).section(QLatin1Char('\n'), 0, 0)));
        }
        if (!run.Killed && plan.Fault.isEmpty() && !run.All(QStringLiteral("TRANSFER-FAILED")).isEmpty())
            ++FailedTransfersClean;
        const TJourneyFact setup = run.First(QStringLiteral("SETUP"));
        if (!setup.Key.isEmpty() && !run.All(QStringLiteral("SETUP-RECOVERED")).isEmpty()) {
            // The device could not start its screens until a transfer brought a new import.
            SetupRounds = 0;
            Fail(round, QStringLiteral("the client showed setup screen %1 (its import was gone) and needed %2 transfers")
                            .arg(setup.Values.value(QStringLiteral("type")),
                                 run.First(QStringLiteral("SETUP-RECOVERED")).Values.value(QStringLiteral("transfers"))));
        } else if (!setup.Key.isEmpty()) {
            // A screen asking for a transfer may have met a portal fault: the next rounds
            // try again. A lost registration or an initialisation error (or three rounds
            // in a row without a start screen) stops every later round too; the checks
            // below show what was lost.
            const int type = setup.Values.value(QStringLiteral("type")).toInt();
            const bool stop = type == 1 || type == 2 || ++SetupRounds >= 3;
            Fail(round, QStringLiteral("the client shows setup screen %1 (%2)%3")
                            .arg(setup.Values.value(QStringLiteral("type")), setup.Values.value(QStringLiteral("messages")),
                                 stop ? QStringLiteral("; the soak ends here") : QString()));
            if (stop) {
                RoundsRun = round;
                break;
            }
        } else {
            SetupRounds = 0;
        }
        RoundsRun = round;
    }

    // The clean end: the portal is healthy, the disk has room; the clock stays where it is.
    const TJourneyRun last = Env.Run(QStringList{QStringLiteral("--soak-final"), QStringLiteral("--plan"),
                                                 QStringLiteral("fault,0,0,1,1")} +
                                         orders,
                                     300000);
    CollectAcks(last, Rounds + 1);
    if (!last.Finished || last.ExitCode != 0)
        Fail(0, QStringLiteral("the final run failed:\n") + last.Describe());
    for (const TJourneyFact& f : last.All(QStringLiteral("TRANSFER-FAILED")))
        Fail(0, QStringLiteral("a final transfer failed: %1%2")
                    .arg(f.Values.value(QStringLiteral("messages")), Verbose ? QStringLiteral("\n") + last.Describe() : QString()));
    const QString broken = Env.ClientIntegrity();
    if (!broken.isEmpty())
        Fail(0, QStringLiteral("damaged database at the end: ") + broken);

    CheckValues(device);
    CheckFiles(device);
    CheckStatus(device);

    auto spread = [](const QMap<QString, int>& m) {
        QStringList parts;
        for (auto it = m.cbegin(); it != m.cend(); ++it)
            parts << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return parts.join(QStringLiteral(", "));
    };
    int faults = 0;
    for (int n : std::as_const(FaultsByKind))
        faults += n;
    qInfo("soak: %d rounds; journeys {%s}; %d portal faults {%s}; %d kills {%s}; %d second starts (%d with the advice "
          "followed; screens: %s); %d disk-full spells; %d damaged exports; %d clock jumps (lead at the end %d days); "
          "%d journeys failed under trouble; %d failed transfers (%d without a portal fault); %lld values and %lld files "
          "checked, %lld orders' status compared; %lld failures",
          RoundsRun, qPrintable(spread(Journeys)), faults, qPrintable(spread(FaultsByKind)), Kills, qPrintable(spread(KillsAt)),
          Seconds, AdviceFollowed, qPrintable(SecondScreens.join(QLatin1Char(' '))), DiskFull, DamagedExports, ClockJumps,
          ClockDays, FailedRuns, FailedTransfers, FailedTransfersClean, static_cast<long long>(AckedValues.size()),
          static_cast<long long>(AckedFiles.size()), static_cast<long long>(StatusCompared),
          static_cast<long long>(Failures.size()));
    QVERIFY2(!AckedValues.isEmpty(), "no value was acknowledged in any round");
    QVERIFY2(Failures.isEmpty(), qPrintable(Failures.join(QLatin1Char('\n'))));
}

void TSoakTest::CheckValues(qint64 device) {
    QMap<qint64, TReceivedRow> latest; // the newest version of each queue row
    for (const TReceivedRow& r : Env.ReceivedRows(device))
        latest[r.RowId] = r;
    QMap<QString, int> arrived; // "order|dtype|value" -> distinct queue rows
    for (const TReceivedRow& r : std::as_const(latest))
        arrived[QStringLiteral("%1|%2|%3").arg(r.MOrder).arg(r.DType).arg(r.Value[0])]++;
    for (auto it = AckedValues.cbegin(); it != AckedValues.cend(); ++it) {
        const int n = arrived.value(it.key());
        if (n == 0)
            Fail(0, QStringLiteral("value lost: %1").arg(it.key()));
        else if (n > 1)
            Fail(0, QStringLiteral("value in %1 queue rows: %2").arg(n).arg(it.key()));
    }
}

void TSoakTest::CheckFiles(qint64 device) {
    TPortalState& state = Env.Portal().state();
    std::lock_guard<std::mutex> lock(state.Lock());
    for (auto it = AckedFiles.cbegin(); it != AckedFiles.cend(); ++it) {
        const auto rows = state.Db().Query(
            QStringLiteral("SELECT RowId, StoredFile, Sha256 FROM ReceivedFile WHERE Device=?1 AND MOrder=?2 AND Value1=?3"),
            {device, it->Order, it.key()});
        const QString what = QStringLiteral("%1 of order %2 (round %3%4)")
                                 .arg(it->Kind)
                                 .arg(it->Order)
                                 .arg(it->Round)
                                 .arg(it->Kind == QLatin1String("photo") ? (it->Position ? QStringLiteral(", with a position")
                                                                                          : QStringLiteral(", without a position"))
                                                                         : QString());
        if (rows.isEmpty()) {
            Fail(0, QStringLiteral("file lost: %1, %2").arg(what, it.key()));
            continue;
        }
        QSet<qint64> rowIds;
        for (const auto& row : rows) {
            rowIds.insert(row.value(0).toLongLong());
            QString stored = row.value(1).toString();
            if (QFileInfo(stored).isRelative())
                stored = Env.Dir() + QStringLiteral("/portal/") + stored;
            if (row.value(2).toString() != it->Sha256 || Sha256OfFile(stored) != it->Sha256)
                Fail(0, QStringLiteral("file changed on the portal: %1 (%2)").arg(what, stored));
        }
        if (rowIds.size() > 1)
            Fail(0, QStringLiteral("file arrived as %1 different queue rows: %2").arg(rowIds.size()).arg(what));
    }
}

QMap<qint64, QString> TSoakTest::DeviceStatus(QString* error) const {
    QMap<qint64, QString> status;
    const QString file = Env.ClientDir() + QStringLiteral("work.sdb");
    QTemporaryDir copyDir;
    const QString copy = copyDir.filePath(QStringLiteral("work.sdb"));
    for (const QString& side : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal")})
        if (QFile::exists(file + side))
            QFile::copy(file + side, copy + side);
    TPortalSqlite db;
    if (!db.Open(copy, false, false)) {
        *error = db.Error();
        return status;
    }
    for (const auto& r : db.Query(QStringLiteral("SELECT MOrder, Value1 FROM MData WHERE DType=1 AND MOrder>=?1 ORDER BY Id"),
                                  {kFirstMeterOrder}))
        status[r.value(0).toLongLong()] = r.value(1).toString();
    return status;
}

void TSoakTest::CheckStatus(qint64 device) {
    QString error;
    const QMap<qint64, QString> onDevice = DeviceStatus(&error);
    if (!error.isEmpty()) {
        Fail(0, QStringLiteral("the device's work database does not open: ") + error);
        return;
    }
    // The portal's status of an order: the value of the device's newest status row.
    QMap<qint64, QString> onPortal;
    {
        TPortalState& state = Env.Portal().state();
        std::lock_guard<std::mutex> lock(state.Lock());
        for (const auto& r : state.Db().Query(QStringLiteral("SELECT MOrder, Value1 FROM ExportRow WHERE Device=?1 AND DType=1 "
                                                             "ORDER BY RowId, Id"),
                                              {device}))
            onPortal[r.value(0).toLongLong()] = r.value(1).toString();
    }
    QSet<qint64> orders = Finished;
    for (auto it = onDevice.cbegin(); it != onDevice.cend(); ++it)
        orders.insert(it.key());
    for (qint64 order : std::as_const(orders)) {
        ++StatusCompared;
        const QString device = onDevice.value(order), portal = onPortal.value(order);
        if (onDevice.contains(order) && device != portal)
            Fail(0, QStringLiteral("order %1: status \"%2\" on the device, \"%3\" on the portal").arg(order).arg(device, portal));
        else if (Finished.contains(order) && portal != QLatin1String("5"))
            Fail(0, QStringLiteral("order %1 was finished on the device, its status on the portal is \"%2\"").arg(order).arg(portal));
    }
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The soak is one test function; a round takes some seconds.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(SoakRounds() * 90000LL + 900000));
    TSoakTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "soak_test.moc"
