// Start-up of the application object: the start states, damaged work databases,
// the flag string of SysData 42, the unclean-end record and the message helpers.
#include "common/utils.h"
#include "common/zlib.h"
#include "coretestenv.h"
#include "device/deviceinfo.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <stdexcept>

// Runs the start-up of the application object in throwaway environments and checks the state
// InitDB returns, from 1 (nothing there yet) to 4 (ready). Apart from the firmware test, each test
// builds its own TCoreTestEnv, so no files or values pass from one to the next. InitDB comes first
// because it creates the work database that later steps write to, and StartReady then brings the
// application to state 4. Results are read from three places: the database file, the application's
// fields and the messages the host recorded. Functions ending in _data feed their rows to the test
// of the same name.
class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartBuildsWorkDatabase() {
        TCoreTestEnv env;
        QCOMPARE(env.App->InitDB(), 1);
        // InitDB must leave its own connection closed; the checks below read the database by its
        // file path.
        QVERIFY(!env.App->DB0->Connected());
        const QString nr = env.Val(env.WorkDB(), "SELECT SysValue FROM SysData WHERE Id=101");
        // A UUID as text has 32 hex digits and 4 hyphens, so 36 characters; with braces it would
        // be 38.
        QCOMPARE(nr.size(), 36);
        QVERIFY(!nr.contains('{') && !nr.contains('}'));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT SysValue FROM SysData WHERE Id=125"), QString("10"));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM SysData"), QString("150"));
        // No half-built file may stay behind beside the finished database.
        QVERIFY(!QFile::exists(env.WorkDB() + ".new"));
        // A second start keeps the device number.
        QCOMPARE(env.App->InitDB(), 1);
        QCOMPARE(env.Val(env.WorkDB(), "SELECT SysValue FROM SysData WHERE Id=101"), nr);
    }

    void damagedWorkDatabaseIsHandedOnAndRebuilt() {
        TCoreTestEnv env;
        // 23 bytes repeated 500 times give 11500 bytes. They do not begin with the SQLite header,
        // so the file cannot be opened as a database.
        const QByteArray garbage = QByteArray("this is not a database ").repeated(500);
        {
            // The inner block closes the file, which flushes the buffered bytes to disk before
            // InitDB looks at it.
            QFile f(env.WorkDB());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(garbage);
        }
        QCOMPARE(env.App->InitDB(), 1);
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM SysData"), QString("150"));
        // Handed to the save (the upload copy) and kept aside for support.
        QFile handOver(env.DataPath("export.sdb_"));
        QVERIFY(handOver.open(QIODevice::ReadOnly));
        QCOMPARE(handOver.readAll(), garbage);
        // The middle of the name is not fixed, so a pattern finds the file; exactly one copy may
        // exist.
        const QStringList aside = QDir(env.App->DBDataPath2).entryList({"damaged-*.sdb"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QFile kept(env.App->DBDataPath2 + aside.first());
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), garbage);
        // No backup of the damaged file was made.
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "work.sdb"));
    }

    void startStates_data() {
        QTest::addColumn<bool>("withImport");
        QTest::addColumn<bool>("portalValuesKept");
        QTest::addColumn<QString>("registration");
        QTest::addColumn<int>("state");
        QTest::newRow("import ready") << true << false << "" << 4;
        QTest::newRow("device known, no import") << false << true << "" << 3;
        QTest::newRow("registration pending") << false << false << "Max Muster" << 2;
        QTest::newRow("nothing yet") << false << false << "" << 1;
    }
    void startStates() {
        QFETCH(bool, withImport);
        QFETCH(bool, portalValuesKept);
        QFETCH(QString, registration);
        QFETCH(int, state);
        TCoreTestEnv env;
        QCOMPARE(env.App->InitDB(), 1);
        // The first StartReady leaves the portal values in the work database. Removing the import
        // afterwards, which also proves that it was still there, leaves the next InitDB only those
        // stored values, hence state 3.
        if (portalValuesKept) {
            QCOMPARE(env.StartReady(), 4);
            QVERIFY(QFile::remove(env.ImportDB()));
        }
        if (!registration.isEmpty())
            QCOMPARE(env.App->SetSysValue(102, registration), 1);
        // The import is put in place only now because the first InitDB has to report 1.
        if (withImport)
            QVERIFY(env.BuildImport(TImportFixture()));
        QCOMPARE(env.App->InitDB(), state);
        // Below state 3 no device is known yet, so there is no device or licence number to
        // compare.
        if (state >= 3) {
            QCOMPARE(env.App->MDevice.load(), 77);
            QCOMPARE(env.App->License.load(), 4711);
        }
    }

    // The fifth character gives the GPS mode and the sixth the scan mode. GPS mode 1 is replaced
    // by the number in SysData 43 if there is one: "00001" with "003" gives 3. The scan digit is
    // turned round, 0 to 2, 1 to 1 and 2 to 0, and a missing one counts as 0. A string of three
    // characters therefore gives GPS mode 0 and scan mode 2.
    void flagString42_data() {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("sys43");
        QTest::addColumn<int>("gpsMode");
        QTest::addColumn<int>("scanMode");
        QTest::newRow("mode 2, no 6th char") << "00002"
                                             << "" << 2 << 2;
        QTest::newRow("mode 1, 43 empty") << "00001"
                                          << "" << 1 << 2;
        QTest::newRow("mode 1, 43 is 3") << "00001"
                                         << "003" << 3 << 2;
        QTest::newRow("scan 0 -> 2") << "000030"
                                     << "" << 3 << 2;
        QTest::newRow("scan 1 -> 1") << "000001"
                                     << "" << 0 << 1;
        QTest::newRow("scan 2 -> 0") << "000002"
                                     << "" << 0 << 0;
        QTest::newRow("short string") << "000"
                                      << "" << 0 << 2;
    }
    void flagString42() {
        QFETCH(QString, flags);
        QFETCH(QString, sys43);
        QFETCH(int, gpsMode);
        QFETCH(int, scanMode);
        TCoreTestEnv env;
        env.App->InitDB();
        TImportFixture fx;
        // Id 42 belongs to the portal, so the flags have to arrive with the import.
        fx.SetSysValue(42, flags);
        if (!sys43.isEmpty())
            fx.SetSysValue(43, sys43);
        QCOMPARE(env.StartReady(fx), 4);
        QCOMPARE(env.App->GPSMode.load(), gpsMode);
        QCOMPARE(env.App->ScanMode.load(), scanMode);
    }

    void readyStateWritesDeviceDescription() {
        TCoreTestEnv env;
        env.App->InitDB();
        QCOMPARE(env.StartReady(), 4);
        QCOMPARE(env.App->GetSysValue(120), QString("-"));
        // Empty parts are skipped before joining, so a machine that reports only "Lenovo" is
        // expected as "LENOVO", without a trailing space.
        QStringList parts;
        for (const QString& p : {GetDeviceManufacturer(), GetDeviceModel()})
            if (!p.isEmpty())
                parts << p.toUpper();
        QCOMPARE(env.App->GetSysValue(121), parts.join(' '));
        QCOMPARE(env.App->GetSysValue(122), GetOSVersionText());
        QCOMPARE(env.App->GetSysValue(115), QString("2.5.0.1"));
        // A running session is marked by a leading 1 followed by a 19-character time such as
        // "01.02.2024 10:11:12", 20 characters in all.
        QVERIFY(env.App->GetSysValue(107).startsWith('1'));
        QCOMPARE(env.App->GetSysValue(107).size(), 20);
    }

    void firmwareTextsAreTrimmedAndOptional() {
        QTemporaryDir dmi;
        QFile vendor(dmi.filePath("sys_vendor"));
        QVERIFY(vendor.open(QIODevice::WriteOnly));
        vendor.write("Lenovo \n");
        // Closing flushes the text; otherwise the function could read an empty file.
        vendor.close();
        QCOMPARE(GetDeviceManufacturer(dmi.path()), QString("Lenovo"));
        // The directory holds no file for the model, which must give an empty text and not an
        // error.
        QCOMPARE(GetDeviceModel(dmi.path()), QString());
        QCOMPARE(GetDeviceId(), QString("-"));
    }

    void uncleanEndResumesOpenOrder() {
        TCoreTestEnv env;
        env.App->InitDB();
        QCOMPARE(env.StartReady(), 4);
        // These three values imitate a session that broke off: open order 57, state 3 with its
        // time, and a note.
        env.App->SetSysValue(106, "57");
        env.App->SetSysValue(107, "3" + QString("01.02.2024 10:11:12"));
        env.App->SetSysValue(123, "note");
        env.Reopen();
        QCOMPARE(env.App->InitDB(), 4);
        QCOMPARE(env.App->MOrder.load(), 57);
        // The record takes 57 from SysData 106, the note from 123, and splits 107 into its first
        // character and the time. In SQL, || with a NULL gives NULL, so the full text also proves
        // that none of the six columns is NULL.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT MOrder||'|'||Value1||'|'||Value2||'|'||Value3||'|'||Value4||'|'||Status "
                                       "FROM MExport WHERE DType=49"),
                 QStringList{"0|57|note|3|01.02.2024 10:11:12|3"});
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MData WHERE DType=49"), QString("0"));
        // The stored order is cleared once it has been taken over, while MOrder keeps it in
        // memory.
        QCOMPARE(env.App->GetSysValue(106), QString());
    }

    void messagesGoToHostAndPause() {
        TCoreTestEnv env;
        env.App->ShowInfoMsg("Hallo");
        try {
            throw std::runtime_error("Fehler im Test");
        } catch (...) {
            // With an empty text the message comes from the exception being handled, so the call
            // has to stand inside the catch block.
            env.App->ShowErrorMsg(QString());
        }
        QCOMPARE(env.Host.Messages.size(), 2);
        QCOMPARE(env.Host.Messages.at(0), qMakePair(QString("Hallo"), false));
        QCOMPARE(env.Host.Messages.at(1), qMakePair(QString("Fehler im Test"), true));
        // The pauses are added up by the environment's sleeper; both messages together ask for
        // 1000 ms.
        QCOMPARE(env.Sleeper->TotalMs.load(), 1000LL);
    }

    void sqlErrorMessageWithStatement() {
        TCoreTestEnv env;
        env.App->InitDB();
        env.App->ShowSQLErrorMsg(); // no error: nothing shown
        QCOMPARE(env.Host.Messages.size(), 0);
        // InitDB left DB0 closed, so it is opened here for the statement that has to fail.
        QVERIFY(env.App->DB0->Connect());
        QVERIFY(!env.App->DB0->ExecSQLStatement("SELECT * FROM NoSuchTable"));
        // The flag adds the failed statement below the message, separated by an empty line, which
        // makes three lines.
        env.App->ShowSQLErrorMsg(env.App->DB0.get(), true);
        QCOMPARE(env.Host.Messages.size(), 1);
        const QStringList lines = env.Host.Messages.at(0).first.split('\n');
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), QString("E1: no such table: NoSuchTable")); // the engine's whole message
        QCOMPARE(lines.at(1), QString());
        QCOMPARE(lines.at(2), QString("SELECT * FROM NoSuchTable"));
    }
};

// The class is visible only in this source file, so the runner gets its object through this
// function and takes over ownership.
QObject* NewStartupTest() {
    return new StartupTest;
}

#include "startup_test.moc"
