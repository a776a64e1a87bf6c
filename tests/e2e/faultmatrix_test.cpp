// The portal fault matrix, end to end: for each fault the reference portal can inject,
// the real client (tamber-journey) finishes an order and transfers while the fault is
// on, then transfers again with the portal healthy. Afterwards the portal must hold
// every value the client acknowledged exactly once and every signature byte-identical;
// a bad import must have been discarded while the old one kept working (the clean run
// opens the start screen and transfers with it), and the client's databases stay intact.
#include "e2eenv.h"

#include "portal/portalfaults.h"
#include "portal/sqlitedb.h"

#include <QTest>

namespace {

constexpr int kFirstTestOrder = 38001;
constexpr int kOrders = 24;

// Which device the client's import database was built for (SysData 1, as the portal
// wrote it) and how many screen rows it has; empty when it does not open.
QString ImportDevice(const QString& importDb) {
    TPortalSqlite db;
    if (!db.Open(importDb, false, true))
        return QString();
    return db.Scalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=1")).toString() + QLatin1Char('/') +
           db.Scalar(QStringLiteral("SELECT COUNT(*) FROM MApplication")).toString();
}

} // namespace

class TFaultMatrixTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void faultThenCleanTransfer_data();
    void faultThenCleanTransfer();

private:
    TE2EEnv Env;
    qint64 Device = -1;
    int Round = 0;
    TAcks Acks;
};

void TFaultMatrixTest::initTestCase() {
    QVERIFY2(Env.Prepare(), qPrintable(Env.Error));
    QVERIFY(Env.AddTestOrders(kFirstTestOrder, kOrders, 30));
    QVERIFY2(Env.StartPortal(), qPrintable(Env.Error));
    // The first import after enrolment is built for another device: the new device
    // refuses it and takes the next one, which is its own.
    TPortalExchange exchange;
    TPortalFault other;
    QVERIFY(ParseFaultSpec(QStringLiteral("import:body=otherdevice,times=1"), exchange, other));
    Env.Portal().setFault(exchange, other);
    const TJourneyRun first = Env.Run({QStringLiteral("--first-start")});
    QVERIFY2(first.Finished && first.ExitCode == 0, qPrintable(first.Describe()));
    QVERIFY2(!Env.Portal().fault(exchange).Active(), "the import for another device was never served");
    const QVector<TPortalDevice> devices = Env.Portal().state().Devices();
    QCOMPARE(devices.size(), 1);
    Device = devices.first().MDevice;
    QCOMPARE(first.First(QStringLiteral("STARTSCREEN")).Values.value(QStringLiteral("mdevice")).toLongLong(), Device);
}

void TFaultMatrixTest::cleanupTestCase() {
    Env.StopPortal();
}

void TFaultMatrixTest::faultThenCleanTransfer_data() {
    QTest::addColumn<QString>("fault"); // a fault spec, or "refused" (the portal is down)
    QTest::addColumn<bool>("badImport");
    QTest::newRow("connection refused") << QStringLiteral("refused") << false;
    QTest::newRow("500 at the connectivity check") << QStringLiteral("check:status=500") << false;
    QTest::newRow("500 at the queue upload") << QStringLiteral("upload:status=500") << false;
    QTest::newRow("500 at the file upload") << QStringLiteral("file:status=500") << false;
    QTest::newRow("500 at the import download") << QStringLiteral("import:status=500") << false;
    QTest::newRow("dropped during the queue upload") << QStringLiteral("upload:drop=1") << false;
    QTest::newRow("dropped during the file upload") << QStringLiteral("file:drop=1") << false;
    QTest::newRow("slow answer past the timeout") << QStringLiteral("upload:delay=9000") << false;
    QTest::newRow("empty import") << QStringLiteral("import:body=empty") << true;
    QTest::newRow("truncated import") << QStringLiteral("import:body=truncated") << true;
    QTest::newRow("import not zlib") << QStringLiteral("import:body=notzlib") << true;
    QTest::newRow("import for another device") << QStringLiteral("import:body=otherdevice") << true;
    QTest::newRow("import not an SQLite database") << QStringLiteral("import:body=notsqlite") << true;
}

void TFaultMatrixTest::faultThenCleanTransfer() {
    QFETCH(QString, fault);
    QFETCH(bool, badImport);
    QVERIFY2(Device > 0, "needs the registered device");
    const QString importDb = Env.ClientDir() + QStringLiteral("import.sdb");
    const QString importBefore = ImportDevice(importDb);
    QVERIFY(!importBefore.isEmpty());
    const int port = Env.Portal().port();

    // The faulty transfer: the client finishes an order and transfers into the fault.
    if (fault == QLatin1String("refused")) {
        Env.StopPortal();
    } else {
        TPortalExchange exchange;
        TPortalFault f;
        QString error;
        QVERIFY2(ParseFaultSpec(fault, exchange, f, &error), qPrintable(error));
        Env.Portal().setFault(exchange, f);
    }
    if (fault.contains(QLatin1String("delay")))
        Env.ExtraEnv.insert(QStringLiteral("TAMBER_HTTP_TIMEOUT"), QStringLiteral("4"));
    const QStringList orders = {QStringLiteral("--orders"), QStringLiteral("%1,%2,30").arg(kFirstTestOrder).arg(kOrders)};
    const TJourneyRun faulty = Env.Run(
        QStringList{QStringLiteral("--kill-round"), QString::number(++Round), QStringLiteral("--tolerate-failed-transfer")} + orders);
    Env.ExtraEnv.clear();
    if (fault == QLatin1String("refused"))
        QVERIFY2(Env.StartPortal(port), qPrintable(Env.Error));
    else
        Env.Portal().clearFaults();
    QVERIFY2(faulty.Finished && faulty.ExitCode == 0, qPrintable(faulty.Describe()));
    Acks.Collect(faulty);
    const TJourneyFact failed = faulty.First(QStringLiteral("TRANSFER-FAILED"));
    qInfo("%s: %s", qPrintable(fault),
          failed.Key.isEmpty() ? "the transfer reported success"
                               : qPrintable(QStringLiteral("the transfer failed: ") + failed.Values.value(QStringLiteral("messages"))));
    QVERIFY2(!Acks.Values.isEmpty(), "the faulty run acknowledged no value");
    QVERIFY2(Env.ClientIntegrity().isEmpty(), qPrintable(Env.ClientIntegrity()));
    if (badImport) {
        // The bad download was not taken over: the old import is still there and whole.
        QCOMPARE(ImportDevice(importDb), importBefore);
    }

    // The clean transfer: the old (or new) import still works, everything arrives once.
    const TJourneyRun clean = Env.Run(QStringList{QStringLiteral("--transfer-only")} + orders);
    QVERIFY2(clean.Finished && clean.ExitCode == 0, qPrintable(clean.Describe()));
    Acks.Collect(clean);
    QVERIFY2(Env.ClientIntegrity().isEmpty(), qPrintable(Env.ClientIntegrity()));
    const TDelivery delivery = Env.CheckDelivery(Device, Acks);
    QVERIFY2(delivery.Ok(), qPrintable(delivery.Describe() + QStringLiteral("\n--- faulty run\n") + faulty.Describe()));
}

QTEST_GUILESS_MAIN(TFaultMatrixTest)
#include "faultmatrix_test.moc"
