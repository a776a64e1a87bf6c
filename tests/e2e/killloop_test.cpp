// The whole-program kill loop: the real client (tamber-journey) works through test
// orders against the reference portal over HTTPS — it types values, signs, finishes,
// saves and transfers — and is killed with SIGKILL at a random moment of each round:
// while typing, while storing a screen, during the finishing save, during the transfer
// cycle or while closing. Every run starts where the last one was killed. At the end
// a clean run transfers everything, and the portal's side must show:
//   - every value the client acknowledged, exactly once (one queue row per value);
//   - every signature file the client finished, byte-identical;
//   - one abnormal-end record (DType 49) per kill while an order was open (opened or
//     resumed, not yet being finished); a kill during start-up or while the order is
//     being finished may or may not leave one; never more records than kills;
//   - every database of the client passing PRAGMA integrity_check after every kill.
//
// TAMBER_KILL_ROUNDS sets the number of rounds (20 by default, as in ./test;
// scripts/kill-loop runs 1,000), TAMBER_KILL_SEED the random seed (printed).
#include "e2eenv.h"

#include "portal/sqlitedb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <QTextStream>

namespace {

constexpr int kFirstTestOrder = 39001;

int KillRounds() {
    const int rounds = qEnvironmentVariableIntValue("TAMBER_KILL_ROUNDS");
    return rounds > 0 ? rounds : 20;
}
constexpr int kPerStreet = 20;

struct TKillPoint {
    QString Marker; // empty: from the start of the run
    int DelayMs = 0;
    QString Describe() const { return (Marker.isEmpty() ? QStringLiteral("start") : Marker) + QStringLiteral("+%1ms").arg(DelayMs); }
};

} // namespace

class TKillLoopTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killLoop();

private:
    TKillPoint RandomKillPoint();
    TE2EEnv Env;
    QRandomGenerator Random;
    int Rounds = 0;
};

void TKillLoopTest::initTestCase() {
    Rounds = KillRounds();
    bool seeded = false;
    quint32 seed = qEnvironmentVariable("TAMBER_KILL_SEED").toUInt(&seeded);
    if (!seeded)
        seed = QRandomGenerator::global()->generate();
    Random.seed(seed);
    qInfo("kill loop: %d rounds, TAMBER_KILL_SEED=%u", Rounds, seed);

    QVERIFY2(Env.Prepare(), qPrintable(Env.Error));
    // Every round finishes at most one order; a round killed early finishes none.
    QVERIFY(Env.AddTestOrders(kFirstTestOrder, Rounds + 2, kPerStreet));
    QVERIFY2(Env.StartPortal(), qPrintable(Env.Error));
}

void TKillLoopTest::cleanupTestCase() {
    Env.StopPortal();
}

// A moment of a round: a random time after one of the round's steps, so that the
// kills spread over typing, storing, the finishing save, the transfer and the close.
TKillPoint TKillLoopTest::RandomKillPoint() {
    static const QStringList markers = {QString(),
                                        QStringLiteral("READY"),
                                        QStringLiteral("OPENED"),
                                        QStringLiteral("ACK "),
                                        QStringLiteral("SIGNING"),
                                        QStringLiteral("ACK-FILE"),
                                        QStringLiteral("TRANSFER-START"),
                                        QStringLiteral("TRANSFERRED")};
    TKillPoint k;
    k.Marker = markers.at(Random.bounded(markers.size()));
    k.DelayMs = k.Marker.isEmpty() ? Random.bounded(4000) : Random.bounded(k.Marker == QLatin1String("TRANSFER-START") ? 2500 : 1200);
    return k;
}

void TKillLoopTest::killLoop() {
    const TJourneyRun first = Env.Run({QStringLiteral("--first-start")});
    QVERIFY2(first.Finished && first.ExitCode == 0, qPrintable(first.Describe()));
    const QVector<TPortalDevice> devices = Env.Portal().state().Devices();
    QCOMPARE(devices.size(), 1);
    const qint64 device = devices.first().MDevice;

    const QStringList orders = {QStringLiteral("--orders"),
                                QStringLiteral("%1,%2,%3").arg(kFirstTestOrder).arg(Rounds + 2).arg(kPerStreet)};
    TAcks acks;
    int kills = 0, killsInOrder = 0; // killsInOrder: while an order was surely open
    QMap<QString, int> killsAt;

    for (int round = 1; round <= Rounds; ++round) {
        const TKillPoint at = RandomKillPoint();
        const TJourneyRun run =
            Env.RunAndKillAfter(QStringList{QStringLiteral("--kill-round"), QString::number(round)} + orders, at.Marker,
                                qMax(1, at.DelayMs), 240000);
        QVERIFY2(run.Finished, qPrintable(run.Describe()));
        QVERIFY2(run.Killed || run.ExitCode == 0,
                 qPrintable(QStringLiteral("round %1 (kill at %2) failed:\n").arg(round).arg(at.Describe()) + run.Describe()));
        acks.Collect(run);
        if (run.Killed) {
            ++kills;
            killsAt[at.Marker.isEmpty() ? QStringLiteral("start") : at.Marker.trimmed()]++;
            const bool opened = !run.All(QStringLiteral("OPENED")).isEmpty() ||
                                run.First(QStringLiteral("READY")).Values.value(QStringLiteral("resumed"), QStringLiteral("0")) !=
                                    QLatin1String("0");
            if (opened && run.All(QStringLiteral("SIGNING")).isEmpty())
                ++killsInOrder;
        }
        const QString broken = Env.ClientIntegrity();
        QVERIFY2(broken.isEmpty(),
                 qPrintable(QStringLiteral("round %1 (kill at %2): %3").arg(round).arg(at.Describe(), broken)));
    }

    // A clean run finishes what is open and transfers everything.
    const TJourneyRun last = Env.Run(QStringList{QStringLiteral("--kill-final")} + orders, 300000);
    QVERIFY2(last.Finished && last.ExitCode == 0, qPrintable(last.Describe()));
    acks.Collect(last);
    const QString broken = Env.ClientIntegrity();
    QVERIFY2(broken.isEmpty(), qPrintable(broken));

    const TDelivery delivery = Env.CheckDelivery(device, acks);
    QStringList spread;
    for (auto it = killsAt.cbegin(); it != killsAt.cend(); ++it)
        spread << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
    qInfo("kill loop: %d rounds, %d kills (%d with an order open; %s), %lld values and %lld files checked, "
          "%lld lost, %lld duplicated, %lld files missing or changed, %d abnormal-end records",
          Rounds, kills, killsInOrder, qPrintable(spread.join(QStringLiteral(", "))),
          static_cast<long long>(acks.Values.size()), static_cast<long long>(acks.Files.size()),
          static_cast<long long>(delivery.Lost.size()), static_cast<long long>(delivery.Duplicated.size()),
          static_cast<long long>(delivery.BadFiles.size()), delivery.Abnormal);
    QVERIFY2(!acks.Values.isEmpty(), "no value was acknowledged in any round");
    QVERIFY2(delivery.Ok(), qPrintable(delivery.Describe()));
    const int abnormal = delivery.Abnormal;
    QVERIFY2(abnormal >= killsInOrder && abnormal <= kills,
             qPrintable(QStringLiteral("%1 abnormal-end records for %2 kills, %3 of them with an order open")
                            .arg(abnormal)
                            .arg(kills)
                            .arg(killsInOrder)));
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The loop is one test function; a round takes some seconds, so Qt Test's
    // five-minute limit per function would end a long loop.
    qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(KillRounds() * 60000LL + 600000));
    TKillLoopTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "killloop_test.moc"
