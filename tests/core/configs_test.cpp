// Stored configurations: switching, the fresh start, damaged stored files, the
// list of stored configurations, the repair and the refusal during a transfer.
#include "common/zlib.h"
#include "coretestenv.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// A compressed work database in the save folder whose portal values 7 and 4 are set.
bool StoreConfiguration(const QString& saveFolder, const QString& fileName, const QString& number,
                        const QString& title) {
    QTemporaryDir tmp;
    const QString plain = tmp.filePath("w.sdb");
    TMobileDB db(plain);
    if (!db.CreateWorkDB())
        return false;
    // Portal values are kept as hex of the compressed text. Hex digits contain no quote, so number
    // and title can go into the SQL literal whatever characters they hold.
    db.ExecSQLStatement(QString("UPDATE SysData SET SysValue='%1',Status=2 WHERE Id=7").arg(CompressTextToHex(number)));
    db.ExecSQLStatement(QString("UPDATE SysData SET SysValue='%1',Status=2 WHERE Id=4").arg(CompressTextToHex(title)));
    // The connection locks its file exclusively, so it has to be closed before the file is read
    // for compression.
    db.Disconnect();
    return CompressFileTo(plain, saveFolder + fileName);
}

// The configuration number stored in a compressed work database.
QString StoredNumber(const QString& file) {
    QTemporaryDir tmp;
    const QString plain = tmp.filePath("w.sdb");
    // Both markers differ from any number a test expects, so a failed comparison shows whether the
    // file could not be unpacked or merely lacks the value.
    if (!DecompressFileTo(file, plain))
        return "<damaged>";
    return HexToDecompressedText(QueryScalar(plain, "SELECT SysValue FROM SysData WHERE Id=7")).value_or("<none>");
}

// StartReady takes this fixture and adds device number and tenant (values 1 and 5) to a copy of it
// before building the import database.
TImportFixture Configuration(const QString& number, const QString& title) {
    TImportFixture fx;
    fx.SetSysValue(7, number);
    fx.SetSysValue(4, title);
    return fx;
}

} // namespace

class ConfigsTest : public QObject {
    Q_OBJECT
private slots:
    void changeToMissingConfigurationStartsFresh() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(Configuration("12", "Nord")), 4);
        // The order under which SetMData files the value; the GetMData call after switching back
        // asks for order 5 again.
        env.App->MOrder = 5;
        QVERIFY(env.App->SetMData(20, "queued"));
        QVERIFY(env.App->DataSave(false, false));
        // Leftovers of a transfer and a tenant file. They belong to configuration 12 and must not
        // be found by the next one.
        for (const char* name : {"import.sdb_", "export.sdb", "4711.txt"})
            QVERIFY(QFile(env.DataPath(name)).open(QIODevice::WriteOnly));
        // ChangeDB gives 3 when nothing is stored for the wanted number (no 5.sdb here), 2 when a
        // stored configuration was put in place, 0 when the stored one is unusable and -1 when it
        // refuses.
        QCOMPARE(env.App->ChangeDB(5), 3);
        QCOMPARE(StoredNumber(env.App->DBDataPath2 + "12.sdb"), QString("12"));
        for (const char* name : {"work.sdb", "import.sdb", "import.sdb_", "export.sdb", "export.sdb_", "4711.txt"})
            QVERIFY2(!QFile::exists(env.DataPath(name)), name);
        QVERIFY(!env.App->DB0->Connected());
        // With neither work nor import database left, InitDB reports 1, a fresh start. After the
        // return to 12 below it reports 3, as the work database is already filled.
        QCOMPARE(env.App->InitDB(), 1);

        // Back to 12: the queued value is there again.
        QCOMPARE(env.App->ChangeDB(12), 2);
        // The stored file is used up by the switch: configuration 12 exists either as the work
        // database or in the save folder, not in both.
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "12.sdb"));
        QCOMPARE(env.App->InitDB(), 3);
        QCOMPARE(env.App->GetMData(20, 5, 0, 0), QString("queued\n"));
        // The fresh database of the meantime had no configuration number.
        QCOMPARE(QDir(env.App->DBDataPath2).entryList({"noconfig-*.sdb"}, QDir::Files).size(), 1);
    }

    void changeToDamagedConfigurationRestoresPrevious() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(Configuration("12", "Nord")), 4);
        QVERIFY(env.App->DataSave(false, false));
        {
            QFile damaged(env.App->DBDataPath2 + "9.sdb");
            QVERIFY(damaged.open(QIODevice::WriteOnly));
            // Compressed like a real configuration, but the content is plain text, so the damage
            // lies in the database itself.
            damaged.write(CompressBytes("definitely not a database"));
        }
        // After the failure configuration 12 is in the save folder under its number and no work
        // database remains, which is why InitDB below gives 1.
        QCOMPARE(env.App->ChangeDB(9), 0);
        QCOMPARE(StoredNumber(env.App->DBDataPath2 + "12.sdb"), QString("12"));
        QVERIFY(!QFile::exists(env.WorkDB()));
        QVERIFY(QFile::exists(env.App->DBDataPath2 + "9.sdb")); // kept for support
        QCOMPARE(env.App->InitDB(), 1);
    }

    void configurationNumberNamesAFileOnlyWhenDigits() {
        TCoreTestEnv env;
        // Used as a file name, this number would lead out of the save folder. The old
        // configuration must be stored under a noconfig name instead, with value 7 inside it
        // unchanged.
        QCOMPARE(env.StartReady(Configuration("../../escape", "Böse")), 4);
        QCOMPARE(env.App->ChangeDB(-1), 3);
        QVERIFY(!QFile::exists(env.Dir.filePath("escape.sdb")));
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "../../escape.sdb"));
        const QStringList stored = QDir(env.App->DBDataPath2).entryList({"noconfig-*.sdb"}, QDir::Files);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(StoredNumber(env.App->DBDataPath2 + stored.first()), QString("../../escape"));
    }

    void portalDBsAreSortedByNumber() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(Configuration("7", "Aktiv")), 4);
        const QString save = env.App->DBDataPath2;
        QVERIFY(StoreConfiguration(save, "12.sdb", "12", "Zwölf"));
        QVERIFY(StoreConfiguration(save, "3.sdb", "3", "Drei"));
        QVERIFY(StoreConfiguration(save, "100000.sdb", "100000", "Groß"));
        // Holds a valid number, 55, but its file name is not made of digits, so it is left out of
        // the list.
        QVERIFY(StoreConfiguration(save, "abc.sdb", "55", "kein Name"));
        QVERIFY(QFile(save + "8.sdb").open(QIODevice::WriteOnly)); // empty: not readable, skipped
        // Sorted as numbers: as text, 100000 would come before 12 and 3. The active configuration
        // 7 is missing because it is not in the save folder.
        QCOMPARE(env.App->GetPortalDBs(), QString("3=Drei\n12=Zwölf\n100000=Groß"));
        QVERIFY(!QFile::exists(save + "temp.sdb"));
        // Reading the stored files must leave DB0 on the work database, or later calls would work
        // on another configuration.
        QVERIFY(env.App->DB0->Connected());
        QCOMPARE(env.App->DB0->DataSource(), env.WorkDB());
        QCOMPARE(env.App->GetSysValue(4), QString("Aktiv"));
    }

    void repairKeepsPortalValuesOnly() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(Configuration("12", "Nord")), 4);
        // Value 101 has to be filled before the repair, otherwise finding it empty afterwards
        // would prove nothing.
        QVERIFY(!env.App->GetSysValue(101).isEmpty());
        env.App->SetSysValue(110, "device");
        env.App->MOrder = 3;
        QVERIFY(env.App->SetMData(20, "x"));
        QVERIFY(env.App->RepairDB());
        // The repair leaves DB0 disconnected; the GetSysValue calls that follow have to work
        // without an explicit connect.
        QVERIFY(!env.App->DB0->Connected());
        QCOMPARE(env.App->GetSysValue(7), QString("12"));
        QCOMPARE(env.App->GetSysValue(1), QString("77"));
        QCOMPARE(env.App->GetSysValue(101), QString());
        QCOMPARE(env.App->GetSysValue(110), QString());
        // The repair also drops the export queue, so the value stored for order 3 is gone.
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport"), QString("0"));
        QVERIFY(!QFile::exists(env.WorkDB() + "_"));
        QCOMPARE(env.App->DB1->DataSource(), env.ImportDB());
    }

    void refusedWhileTransferRuns() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(Configuration("12", "Nord")), 4);
        QVERIFY(StoreConfiguration(env.App->DBDataPath2, "3.sdb", "3", "Drei"));
        // Set by hand in place of a running transfer. Each of the three calls below must refuse,
        // change no file and show one message, hence the count of 3.
        env.App->TransferWorking = true;
        QCOMPARE(env.App->ChangeDB(3), -1);
        QVERIFY(!env.App->RepairDB());
        QCOMPARE(env.App->GetPortalDBs(), QString());
        QVERIFY(QFile::exists(env.WorkDB()));
        QVERIFY(QFile::exists(env.ImportDB()));
        QVERIFY(QFile::exists(env.App->DBDataPath2 + "3.sdb"));
        QCOMPARE(env.Host.Messages.size(), 3);
        // A refused call must not clear the flag, which belongs to the transfer. Once it is
        // cleared, the same ChangeDB(3) succeeds with 2 and leaves it cleared.
        QVERIFY(env.App->TransferWorking.load());
        env.App->TransferWorking = false;
        QCOMPARE(env.App->ChangeDB(3), 2);
        QVERIFY(!env.App->TransferWorking.load());
    }
};

QObject* NewConfigsTest() {
    return new ConfigsTest;
}

#include "configs_test.moc"
