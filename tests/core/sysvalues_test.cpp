// System values: the write guard between portal and device values, the id 42 read
// rule, lookup lists and the employee choice.
#include "common/zlib.h"
#include "coretestenv.h"

#include <QTest>

// Checks who may write which system value, how values are stored and read back, and two features
// built on imported tables: lookup lists and the employee choice. Each test starts a fresh
// environment with InitDB, then writes through SetSysValue or brings in a fixture with StartReady.
// Many checks compare GetSysValue with the raw SysData row, because the stored form and the text
// read back can differ.
class SysValuesTest : public QObject {
    Q_OBJECT
private slots:
    void writeGuard_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("byServer");
        QTest::addColumn<int>("changed");
        QTest::newRow("device write to portal id") << 5 << "4711" << false << 0;
        // For id 45 a portal value of two characters is refused, while the six characters two rows
        // below are accepted.
        QTest::newRow("portal write, 2 characters") << 45 << "60" << true << 0;
        QTest::newRow("portal write to device id") << 105 << "Anna" << true << 0;
        QTest::newRow("portal write") << 45 << "0A1B2C" << true << 1;
        QTest::newRow("device write") << 105 << "Anna" << false << 1;
        // SysData holds 150 rows, so 151 is the first id past the end.
        QTest::newRow("id out of range") << 151 << "x" << false << 0;
    }
    void writeGuard() {
        QFETCH(int, id);
        QFETCH(QString, value);
        QFETCH(bool, byServer);
        QFETCH(int, changed);
        TCoreTestEnv env;
        env.App->InitDB();
        QCOMPARE(env.App->SetSysValue(id, value, byServer), changed);
        // Status shows who wrote last: 2 the portal, 1 the device, 0 nobody. A refused write must
        // leave the 0, and id 151 has no row, so its status reads as an empty text.
        const QString status = env.Val(env.WorkDB(), QString("SELECT Status FROM SysData WHERE Id=%1").arg(id));
        QCOMPARE(status, changed ? QString(byServer ? "2" : "1") : QString(id == 151 ? "" : "0"));
    }

    void onlyDifferingValuesAreWritten() {
        TCoreTestEnv env;
        env.App->InitDB();
        // The apostrophe would end an SQL text literal early if it were not escaped, so the value
        // must come back unchanged.
        QCOMPARE(env.App->SetSysValue(110, "a'b&c"), 1);
        QCOMPARE(env.App->SetSysValue(110, "a'b&c"), 0);
        QCOMPARE(env.App->GetSysValue(110), QString("a'b&c"));
        QCOMPARE(env.App->SetSysValue(110, ""), 1);
        // Clearing a value stores NULL, which the helper shows as "<null>" to tell it from an
        // empty text.
        QCOMPARE(env.Val(env.WorkDB(), "SELECT SysValue FROM SysData WHERE Id=110"), QString("<null>"));
        QCOMPARE(env.App->SetSysValue(110, ""), 0); // NULL counts as the empty text
    }

    void portalValuesAreDecodedAndFlag42Adjusted() {
        TCoreTestEnv env;
        env.App->InitDB();
        // Portal values are stored as compressed hex and unpacked on reading.
        QCOMPARE(env.App->SetSysValue(42, CompressTextToHex("0010000"), true), 1);
        QCOMPARE(env.App->GetSysValue(42), QString("1010000"));
        // The first flag reads as 1 although 0 was sent. The raw row still unpacks to "0010000",
        // so the change is made on reading and never stored.
        const QString raw = env.Val(env.WorkDB(), "SELECT SysValue FROM SysData WHERE Id=42");
        QCOMPARE(HexToDecompressedText(raw).value_or(QString()), QString("0010000"));
        // A value that is not compressed hex reads as empty instead of failing.
        QCOMPARE(env.App->SetSysValue(8, "XYZ-not-hex", true), 1);
        QCOMPARE(env.App->GetSysValue(8), QString());
    }

    void importTakesOnlyPortalValues() {
        TCoreTestEnv env;
        env.App->InitDB();
        // The device value is written before the import, so an import that overwrote it would show
        // up below.
        env.App->SetSysValue(110, "device");
        TImportFixture fx;
        fx.SetSysValue(4, "Kunde Süd");
        fx.SetSysValue(110, "from portal", false);
        QCOMPARE(env.StartReady(fx), 4);
        QCOMPARE(env.App->GetSysValue(4), QString("Kunde Süd"));
        QCOMPARE(env.App->GetSysValue(110), QString("device"));
    }

    // Mode 0 lists names, 1 values and 2 both as value=name, with a line break after each entry.
    // The pattern "%" matches every value of the class, while an empty pattern matches none.
    void lookupValues_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value=name") << 0 << "%" << 2 << "a=Ay\nb=Bee\n";
        QTest::newRow("values") << 0 << "%" << 1 << "a\nb\n";
        QTest::newRow("names") << 0 << "%" << 0 << "Ay\nBee\n";
        QTest::newRow("language 1") << 1 << "b" << 0 << "Bi\n";
        QTest::newRow("empty pattern") << 0 << "" << 2 << "";
    }
    void lookupValues() {
        QFETCH(int, language);
        QFETCH(QString, pattern);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        TCoreTestEnv env;
        env.App->InitDB();
        TImportFixture fx;
        // Entry b is added before a, so the expected order a, b cannot come from the order of
        // insertion. The row of class 1003 has the lowest Reihe and would appear first if the
        // class were not filtered.
        fx.AddRow("MAppValue", {{"Class", "1002"}, {"Value", "b"}, {"Name0", "Bee"}, {"Name1", "Bi"}, {"Reihe", "2"}});
        fx.AddRow("MAppValue", {{"Class", "1002"}, {"Value", "a"}, {"Name0", "Ay"}, {"Reihe", "1"}});
        fx.AddRow("MAppValue", {{"Class", "1003"}, {"Value", "c"}, {"Name0", "Cee"}, {"Reihe", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        // The language is set after the start, so the list has to pick the name column at the time
        // of the call: Name1 gives "Bi" for b.
        env.App->Language = language;
        QCOMPARE(env.App->GetMAppValues(1002, pattern, static_cast<quint8>(mode)), expected);
    }

    void employeeChoice() {
        TCoreTestEnv env;
        env.App->InitDB();
        TImportFixture fx;
        // Anna's row carries 77, the number of this device; Bob's carries 0, so only Anna can be
        // the automatic choice.
        fx.AddRow("MEmployee", {{"Employee", "5"}, {"Name", "Anna"}, {"MDevice", "77"}});
        fx.AddRow("MEmployee", {{"Employee", "6"}, {"Name", "Bob"}, {"MDevice", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        // SysData 104 was empty: the device's own employee.
        QCOMPARE(env.App->Employee.load(), 5);
        QCOMPARE(env.App->GetSysValue(105), QString("Anna"));
        // A choice by hand may take an employee of no device. It has to update the field in
        // memory, the number in 104 and the name in 105 together.
        env.App->SetEmployee(6);
        QCOMPARE(env.App->Employee.load(), 6);
        QCOMPARE(env.App->GetSysValue(104), QString("6"));
        QCOMPARE(env.App->GetSysValue(105), QString("Bob"));
        env.App->SetEmployee(99); // unknown: nothing changes
        QCOMPARE(env.App->Employee.load(), 6);
        QCOMPARE(env.App->GetSysValue(105), QString("Bob"));
    }
};

// Hands the test object to a runner that cannot see the class; the caller owns it.
QObject* NewSysValuesTest() {
    return new SysValuesTest;
}

#include "sysvalues_test.moc"
