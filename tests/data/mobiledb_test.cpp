// The database builders and the definition queries.
#include "common/zlib.h"
#include "data/mobiledb.h"
#include "support/importfixture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "name TYPE" lines of a table, as SQLite reports them.
QStringList tableColumns(TMobileDB& db, const QString& table) {
    // Columns count from 1 here, so AsString(1) is the single selected expression. The text is
    // copied out before returning because db.Q2 is reused by the next helper call, which replaces
    // its result.
    QStringList out;
    // Sorting by cid gives declaration order, so comparing the returned list checks the order of
    // the columns as well as their names and types.
    db.SQLSelect(QStringLiteral("name || ' ' || type"), QStringLiteral("pragma_table_info('%1')").arg(table), QString(),
                 QStringLiteral("cid"), db.Q2);
    for (db.Q2->First(); !db.Q2->Eof(); db.Q2->Next())
        out << db.Q2->AsString(1);
    return out;
}

// Names come back in SQLite's binary order, so an expected list must be sorted the same way.
// SQLite also lists its own automatic indexes in sqlite_master, so an unexpected one would make
// the comparison fail.
QStringList masterNames(TMobileDB& db, const QString& type) {
    db.SQLSelect(QStringLiteral("name"), QStringLiteral("sqlite_master"), QStringLiteral("type='%1'").arg(type),
                 QStringLiteral("name"), db.Q2);
    QStringList out;
    for (db.Q2->First(); !db.Q2->Eof(); db.Q2->Next())
        out << db.Q2->AsString(1);
    return out;
}

// Both ends are included: seq("Value", 1, 5, "TEXT") gives "Value1 TEXT" to "Value5 TEXT", and
// from > to gives an empty list. The arg calls are chained, so a prefix must not contain a place
// marker such as %2.
QStringList seq(const QString& prefix, int from, int to, const QString& type) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("%1%2 %3").arg(prefix).arg(i).arg(type);
    return out;
}

// Names are separated by exactly one space; a second one would add an entry without a name.
// Literals split over several source lines therefore need a space before the break, or the two
// names around it run together.
QStringList withType(const QString& names, const QString& type) {
    QStringList out;
    for (const QString& n : names.split(QLatin1Char(' ')))
        out << n + QLatin1Char(' ') + type;
    return out;
}

// MExport and MBlob share these columns after their leading keys, so a change here alters the
// expectations of both workDatabase and importDatabase.
const QStringList kExportTail =
    QStringList{"MOrder INTEGER", "DType INTEGER", "Offset1 INTEGER", "Offset2 INTEGER"} + seq("Value", 1, 5, "TEXT") +
    QStringList{"Status TEXT", "Created TEXT", "Employee INTEGER", "Device INTEGER", "BlobData BLOB"};

// The parameters and texts stay at their defaults. The form tests recognise a found row by its
// ctype alone, so each definition needs a different one.
TDefinitionRow definition(int application, int mask, int position, int ctype) {
    TDefinitionRow row;
    row.Application = application;
    row.Mask = mask;
    row.Position = position;
    row.CType = ctype;
    return row;
}

} // namespace

// The slots share one temporary directory, which is deleted with the object. Each test therefore
// uses its own file name, since a builder such as CreateWorkDB fails on a file that already
// exists.
class MobileDBTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    // Builds a fresh file, reads its schema and settings back through the same object, then
    // disconnects to look at the files on disk and finally tries to build over the existing file.
    void workDatabase() {
        const QString file = dir.filePath(QStringLiteral("work.sdb"));
        TMobileDB db(file);
        QVERIFY(db.CreateWorkDB());
        QVERIFY(db.Connected());
        QCOMPARE(masterNames(db, QStringLiteral("table")), (QStringList{"MData", "MExport", "SysData"}));
        QCOMPARE(masterNames(db, QStringLiteral("index")), (QStringList{"i_MData_DType", "i_MData_MOrder"}));
        QCOMPARE(db.SQLSelectCount(QStringLiteral("SysData"), QString()), 150);
        // The total above is also 150, so equal counts mean that no row lies outside the range,
        // holds a value or has another status.
        QCOMPARE(db.SQLSelectCount(QStringLiteral("SysData"),
                                   QStringLiteral("SysValue IS NULL AND Status=0 AND Id BETWEEN 1 AND 150")),
                 150);
        QCOMPARE(tableColumns(db, QStringLiteral("MData")),
                 (QStringList{"Id INTEGER", "MOrder INTEGER", "DType INTEGER", "Offset1 INTEGER", "Offset2 INTEGER"} +
                  seq("Value", 1, 5, "TEXT") + QStringList{"Status TEXT", "BlobData BLOB"}));
        QCOMPARE(tableColumns(db, QStringLiteral("MExport")), (QStringList{"Id INTEGER"} + kExportTail));
        // The data is kept crash-safe; a clean disconnect leaves the file complete on its own.
        QCOMPARE(db.GetPragma(QStringLiteral("journal_mode")), QStringLiteral("wal"));
        // SQLite keeps the locking mode per connection, not in the file, so it has to be read
        // through the object that built the database.
        QCOMPARE(db.GetPragma(QStringLiteral("locking_mode")), QStringLiteral("exclusive"));
        QVERIFY(db.Disconnect());
        // SQLite may keep committed data in the -wal file while a connection is open, so its
        // absence can only be checked after Disconnect.
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(!QFile::exists(file + QStringLiteral("-shm")));

        // A builder on an existing file fails and leaves the object disconnected.
        QVERIFY(db.Connect());
        QVERIFY(!db.CreateWorkDB());
        // The object was connected again just before the second build, so this shows that a failed
        // builder drops a live connection. A caller has to reconnect before using the object
        // again.
        QVERIFY(!db.Connected());
    }

    void exportDatabase() {
        TMobileDB db(dir.filePath(QStringLiteral("export.sdb")));
        db.SetCrashSafe(false);
        QVERIFY(db.CreateExportDB());
        QCOMPARE(masterNames(db, QStringLiteral("table")), (QStringList{"MExport", "SysData"}));
        QCOMPARE(db.SQLSelectCount(QStringLiteral("SysData"), QString()), 150);
        QCOMPARE(db.GetPragma(QStringLiteral("journal_mode")), QStringLiteral("memory"));
        QCOMPARE(db.GetPragma(QStringLiteral("synchronous")), QStringLiteral("0"));
        // Exclusive locking does not depend on the crash-safe setting: the work database reports
        // the same mode.
        QCOMPARE(db.GetPragma(QStringLiteral("locking_mode")), QStringLiteral("exclusive"));
    }

    void importDatabase() {
        TMobileDB db(dir.filePath(QStringLiteral("import.sdb")));
        QVERIFY(db.CreateImportDB());
        QCOMPARE(masterNames(db, QStringLiteral("table")),
                 (QStringList{"MAppValue", "MApplication", "MBlob", "MData", "MEmployee", "MOrder", "MProjectMember",
                              "MProjectService", "Street", "SysData"}));
        // Listed table by table for reading; the order is put right by the sort below.
        QStringList indexes{"i_MApp_App",
                            "i_MApp_Mask",
                            "i_MApp_Pos",
                            "i_MAppValue_Class",
                            "i_MAppValue_Value",
                            "i_MAppValue_Reihe",
                            "i_MOrder_Name",
                            "i_MOrder_Street",
                            "i_MOrder_HNr",
                            "i_MOrder_ZipCode",
                            "i_MOrder_Town",
                            "i_MOrder_Lon",
                            "i_MOrder_Lat",
                            "i_MOrder_PlTime",
                            "i_MOrder_Status1",
                            "i_MOrder_Data1",
                            "i_MData_MOrder",
                            "i_MData_DType",
                            "i_MEmployee_Employee",
                            "i_MEmployee_Name",
                            "i_MProjectService_MProject",
                            "i_MProjectService_Position",
                            "i_MProjectService_Name",
                            "i_MProjectMember_MProject",
                            "i_MProjectMember_MDevice",
                            "i_MProjectMember_Employee",
                            "i_Street_MProject",
                            "i_Street_ZipCode",
                            "i_Street_Town",
                            "i_Street_Street"};
        // Case-sensitive sorting matches SQLite's binary order for these ASCII names. It matters
        // here: 'V' comes before '_', so the i_MAppValue_ names precede the i_MApp_ names.
        indexes.sort();
        QCOMPARE(masterNames(db, QStringLiteral("index")), indexes);
        // Index columns, e.g. the two-column one.
        QCOMPARE(db.SQLSelectScalar(QStringLiteral("sql"), QStringLiteral("sqlite_master"),
                                    QStringLiteral("name='i_MAppValue_Reihe'"), QString()),
                 QStringLiteral("CREATE INDEX i_MAppValue_Reihe ON MAppValue (Class,Reihe)"));

        QCOMPARE(tableColumns(db, QStringLiteral("SysData")),
                 (QStringList{"Id INTEGER", "SysValue TEXT", "Status INTEGER"}));
        // The ten ParamText columns are numbered 0 to 9 by language. A language outside that range
        // has no column, which is the case controlParams tests with 12.
        QCOMPARE(tableColumns(db, QStringLiteral("MApplication")),
                 (withType("Id Application Mask Position CType DType", "INTEGER") + QStringList{"Params BLOB"} +
                  seq("ParamText", 0, 9, "BLOB")));
        // The Name columns count from 0, the Data and BlobData columns from 1.
        QCOMPARE(tableColumns(db, QStringLiteral("MAppValue")),
                 (QStringList{"Id INTEGER", "Class INTEGER", "Value TEXT"} + seq("Name", 0, 9, "TEXT") +
                  seq("Data", 1, 5, "TEXT") + QStringList{"Reihe INTEGER"} + seq("BlobData", 1, 5, "BLOB")));
        // The names are grouped into runs of equal type in declaration order, so a column added in
        // the middle may have to split a run. Status2 is INTEGER between TEXT neighbours, and Lon
        // and Lat are TEXT.
        QCOMPARE(tableColumns(db, QStringLiteral("MOrder")),
                 (QStringList{"Id INTEGER"} + withType("Name Description OrderNr", "TEXT") +
                  withType("MProject Scenario", "INTEGER") + QStringList{"Deadline TEXT"} +
                  withType("LocationLine1 LocationLine2 LocationLine3 LocationLine4 LocationStreet LocationHNr "
                           "LocationZipCode LocationTown LocationTown2 LocationCountry LocationFloor LocationInfo1 "
                           "LocationInfo2 LocationInfo3 Sequence Lon Lat",
                           "TEXT") +
                  QStringList{"LonLatQuality INTEGER"} +
                  withType("CustomerLine1 CustomerLine2 CustomerLine3 CustomerLine4 CustomerStreet CustomerHNr "
                           "CustomerZipCode CustomerTown CustomerTown2 CustomerCountry CustomerPhone CustomerPhone2 "
                           "CustomerFax CustomerEMail",
                           "TEXT") +
                  withType("HOwnerLine1 HOwnerLine2 HOwnerLine3 HOwnerLine4 HOwnerStreet HOwnerHNr HOwnerZipCode "
                           "HOwnerTown HOwnerTown2 HOwnerCountry HOwnerPhone HOwnerPhone2 HOwnerFax HOwnerEMail",
                           "TEXT") +
                  QStringList{"PlTime TEXT", "Status1 TEXT", "Status2 INTEGER"} +
                  withType("Status3 Status4 Status5 FinishTime", "TEXT") +
                  withType("TimeWindow1 TimeWindow2 TimeWindow3 TimeWindow4 Fails RefId", "INTEGER") +
                  seq("Data", 1, 10, "TEXT") + QStringList{"Memo TEXT", "LastEdit TEXT", "LastEditor INTEGER"}));
        // Not the same as MData in the work database: Class and Description stand between MOrder
        // and DType here, so the two lists cannot share a constant.
        QCOMPARE(tableColumns(db, QStringLiteral("MData")),
                 (QStringList{"Id INTEGER", "MOrder INTEGER", "Class TEXT", "Description TEXT", "DType INTEGER",
                              "Offset1 INTEGER", "Offset2 INTEGER"} +
                  seq("Value", 1, 5, "TEXT") + QStringList{"Status TEXT", "BlobData BLOB"}));
        // MBlob has the columns of MExport with MId added after Id.
        QCOMPARE(tableColumns(db, QStringLiteral("MBlob")), (QStringList{"Id INTEGER", "MId INTEGER"} + kExportTail));
        QCOMPARE(tableColumns(db, QStringLiteral("MEmployee")),
                 (QStringList{"Id INTEGER", "Employee INTEGER", "Name TEXT", "Description TEXT", "Organisation INTEGER",
                              "Competence INTEGER", "MDevice INTEGER"}));
        QCOMPARE(tableColumns(db, QStringLiteral("MProjectService")),
                 (QStringList{"Id INTEGER", "MProject INTEGER"} +
                  withType("Position Name Description Unit Status Start Finish", "TEXT") + seq("Data", 1, 5, "TEXT") +
                  QStringList{"Memo TEXT", "LastEdit TEXT"}));
        QCOMPARE(tableColumns(db, QStringLiteral("MProjectMember")),
                 (QStringList{"Id INTEGER", "MProject INTEGER", "MProjectName TEXT", "MDevice INTEGER",
                              "MDeviceName TEXT", "Employee INTEGER", "EmployeeName TEXT"}));
        // The one table in this database without an Id column.
        QCOMPARE(tableColumns(db, QStringLiteral("Street")),
                 (QStringList{"MProject INTEGER", "ZipCode TEXT", "Town TEXT", "Town2 TEXT", "Street TEXT"}));
        // The column list above shows neither the primary key nor the line breaks. SQLite stores
        // the text of the CREATE statement, so this comparison pins both, including CR LF as the
        // break.
        QVERIFY(db.SQLSelectScalar(QStringLiteral("sql"), QStringLiteral("sqlite_master"),
                                   QStringLiteral("name='SysData'"), QString())
                    .startsWith(QLatin1String("CREATE TABLE SysData (\r\nId INTEGER PRIMARY KEY,\r\n")));
    }

    // The expected values follow from the five definitions in applicationForm. The lookup tries
    // the application itself, its hundred, its thousand and application 0 with the same mask, and
    // last application 0 with mask 99.
    void applicationForm_data() {
        QTest::addColumn<int>("application");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("ctype"); // of the first row found; 0 = nothing
        QTest::newRow("own definition") << 1200 << 5 << 11;
        // 1234 has no rows of its own; rounded down to 1200 it finds mask 5, whose first row by
        // position has CType 11.
        QTest::newRow("1234 to its hundred") << 1234 << 5 << 11;
        // Neither 1234 nor 1200 has mask 6, so 1000 supplies the row.
        QTest::newRow("1234 to its thousand") << 1234 << 6 << 20;
        QTest::newRow("1234 to application 0") << 1234 << 7 << 30;
        QTest::newRow("1234 to 0,99") << 1234 << 8 << 40;
        // The thousand of 500 is already 0, and no application defines mask 3, so only the final
        // mask 99 is left.
        QTest::newRow("500 to 0,3 to 0,99") << 500 << 3 << 40;
        QTest::newRow("3000 to application 0") << 3000 << 7 << 30;
        QTest::newRow("0,99 itself") << 0 << 99 << 40;
    }
    // Runs the lookup through both readers: GetApplicationForm leaves its rows open in db.QApp,
    // ReadApplicationForm copies them into a list.
    void applicationForm() {
        QFETCH(int, application);
        QFETCH(int, mask);
        QFETCH(int, ctype);
        const QString file = dir.filePath(QStringLiteral("forms.sdb"));
        // The first data row that runs builds the file and the others reuse it. This works because
        // the test only reads from it, and it also lets a single data row run alone.
        if (!QFile::exists(file)) {
            TImportFixture fx;
            // Two rows for (1200,5) in reverse position order: the query sorts them.
            fx.AddDefinition(definition(1200, 5, 2, 12));
            fx.AddDefinition(definition(1200, 5, 1, 11));
            fx.AddDefinition(definition(1000, 6, 1, 20));
            fx.AddDefinition(definition(0, 7, 1, 30));
            fx.AddDefinition(definition(0, 99, 1, 40));
            QString error;
            QVERIFY2(fx.Build(file, &error), qPrintable(error));
        }
        TMobileDB db(file);
        QVERIFY(db.Connect());
        QCOMPARE(db.GetApplicationForm(application, mask), ctype != 0);
        // Column 2 is CType, counted from 1. The value is read without a First call, so the lookup
        // has to leave QApp on its first row.
        QCOMPARE(db.GetQueryResultInt(db.QApp, 2), ctype);
        QCOMPARE(db.GetQueryColList(db.QApp, 1, -1), QStringLiteral("Id,CType,DType"));
        // The one-statement read of the screen engine finds the same rows in the same order.
        QList<TApplicationFormRow> rows;
        QCOMPARE(db.ReadApplicationForm(application, mask, 0, rows), ctype != 0);
        QList<int> ctypes;
        // The whole result is compared, not just the first row: for 1234 with mask 5 both readers
        // must give 11, 12.
        for (db.QApp->First(); !db.QApp->Eof(); db.QApp->Next())
            ctypes.append(int(db.QApp->AsInteger(2)));
        QList<int> read;
        for (const TApplicationFormRow& r : rows)
            read.append(r.CType);
        QCOMPARE(read, ctype != 0 ? ctypes : QList<int>());
    }

    // A new import database has no definitions, so even the last fallback finds nothing. The query
    // still stays open at its end, so a loop over it simply does not run.
    void applicationFormNothing() {
        TMobileDB db(dir.filePath(QStringLiteral("empty.sdb")));
        QVERIFY(db.CreateImportDB());
        QVERIFY(!db.GetApplicationForm(1234, 5));
        QVERIFY(db.QApp->Active());
        QVERIFY(db.QApp->Eof());
        // The last statement shows where the search stopped: at application 0 with mask 99.
        // Another query in between would replace this text.
        QCOMPARE(db.SQLExecStatement(),
                 QStringLiteral(
                     "SELECT Id,CType,DType FROM MApplication WHERE Application=0 AND Mask=99 ORDER BY Position"));
        QStringList params{QStringLiteral("keep")};
        // Without a current row the call fails and leaves the caller's list as it was.
        QVERIFY(!db.GetApplicationControlParams(params, 0));
        QCOMPARE(params, QStringList{QStringLiteral("keep")});
    }

    // text0 and text3 are the texts stored for languages 0 and 3, while language is the one asked
    // for.
    void controlParams_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QStringList>("text0");
        QTest::addColumn<QStringList>("text3");
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("encoding");
        QTest::addColumn<QStringList>("expected");
        // Only two entries survive cleaning. Those without an equals sign, without a name or
        // starting with a slash are dropped, as is the empty one. "  Key2 = v  " loses its outer
        // spaces but keeps those around the equals sign.
        const QStringList messy{"Key1=#T1#", "no equals sign", "/x=1", "", "  Key2 = v  ", "=nameless"};
        QTest::newRow("clean and replace, case ignored")
            << messy << QStringList{"t1=Hello"} << QStringList() << 0 << 0 << QStringList{"Key1=Hello", "Key2 = v"};
        QTest::newRow("own language") << messy << QStringList{"T1=Hello"} << QStringList{"T1=Hallo"} << 3 << 0
                                      << QStringList{"Key1=Hallo", "Key2 = v"};
        QTest::newRow("empty language falls back to 0")
            << messy << QStringList{"T1=Hello"} << QStringList() << 3 << 0 << QStringList{"Key1=Hello", "Key2 = v"};
        QTest::newRow("language without a column falls back to 0")
            << messy << QStringList{"T1=Hello"} << QStringList{"T1=Hallo"} << 12 << 0
            << QStringList{"Key1=Hello", "Key2 = v"};
        // The fallback goes one way: language 0 without texts does not borrow those of language 3,
        // and the marker stays visible.
        QTest::newRow("no texts keep the markers")
            << messy << QStringList() << QStringList{"T1=Hallo"} << 0 << 0 << QStringList{"Key1=#T1#", "Key2 = v"};
        // Texts are applied in list order over the whole line: T1 turns the value into "<#T2#>,
        // <#T2#>", then T2 turns it into "<x>, <x>".
        QTest::newRow("replacement holding a later marker")
            << QStringList{"A=#T1#, #T1#"} << QStringList{"T1=<#T2#>", "T2=x"} << QStringList() << 0 << 0
            << QStringList{"A=<x>, <x>"};
        // A text is split at its first equals sign only, so the value of T1 is "a=b".
        QTest::newRow("replacement across lines")
            << QStringList{"A=#T1#"} << QStringList{"T1=a=b"} << QStringList() << 0 << 0 << QStringList{"A=a=b"};
        // The stored encoding must not affect the result, so the expected lines are the same for
        // each value. The euro sign is a demanding case because Latin-1 does not have it.
        for (int enc : {0, 2, 3})
            QTest::addRow("umlauts, encoding %d", enc)
                << QStringList{"LabelText=#T#", "Hint=Größe"} << QStringList{"T=Prüfung € ß"} << QStringList() << 0
                << enc << QStringList{"LabelText=Prüfung € ß", "Hint=Größe"};
        // An empty parameter list is a success with no lines, unlike a missing row, for which the
        // call returns false.
        QTest::newRow("no parameters") << QStringList() << QStringList{"T=x"} << QStringList() << 0 << 0
                                       << QStringList();
    }
    void controlParams() {
        QFETCH(QStringList, params);
        QFETCH(QStringList, text0);
        QFETCH(QStringList, text3);
        QFETCH(int, language);
        QFETCH(int, encoding);
        QFETCH(QStringList, expected);
        // Each data row rebuilds params.sdb. That works because db is local and gone before the
        // next row starts, as a file can only be replaced once nothing is connected to it.
        TImportFixture fx;
        TDefinitionRow row;
        // Application keeps its default, and the lookup of application 0 with mask 5 below relies
        // on that being 0.
        row.Mask = 5;
        row.Position = 1;
        row.CType = 2101;
        row.Params = params;
        row.Texts[0] = text0;
        row.Texts[3] = text3;
        row.Encoding = TBlobEncoding(encoding);
        fx.AddDefinition(row);
        const QString file = dir.filePath(QStringLiteral("params.sdb"));
        QString error;
        QVERIFY2(fx.Build(file, &error), qPrintable(error));
        TMobileDB db(file);
        QVERIFY(db.Connect());
        QVERIFY(db.GetApplicationForm(0, 5));
        // The old entry shows that a successful call replaces the list instead of appending to it.
        QStringList result{QStringLiteral("old")};
        QVERIFY(db.GetApplicationControlParams(result, language));
        QCOMPARE(result, expected);
        QCOMPARE(db.QApp->RecNo(), 1); // the current row is not moved
        QList<TApplicationFormRow> rows;
        // This reader takes the language directly and returns the parameters already cleaned and
        // translated, so it must agree with the two-step way above.
        QVERIFY(db.ReadApplicationForm(0, 5, language, rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].CType, 2101);
        QVERIFY(rows[0].ParamsOk);
        QCOMPARE(rows[0].Params, expected);
    }

    // CR LF, CR and LF each end a line, and a final break does not open another one. In "a\n\n"
    // the first break ends "a", the second ends an empty line, and nothing follows.
    void blobLines_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all three breaks") << QByteArray("a\r\nb\rc\nd") << QStringList{"a", "b", "c", "d"};
        QTest::newRow("final break") << QByteArray("a\r\n") << QStringList{"a"};
        QTest::newRow("empty line kept before the final break") << QByteArray("a\n\n") << QStringList{"a", ""};
        QTest::newRow("CR then LF is one break") << QByteArray("\r\n") << QStringList{""};
        QTest::newRow("LF then CR is two") << QByteArray("\n\r") << QStringList{"", ""};
        QTest::newRow("no break") << QByteArray("a=1") << QStringList{"a=1"};
    }
    void blobLines() {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, expected);
        QStringList lines{QStringLiteral("old")};
        // The function expects packed bytes, so the text is compressed first. It is static and
        // needs no database.
        QVERIFY(TMobileDB::ParamBlobToLines(CompressBytes(text), lines));
        QCOMPARE(lines, expected);
    }

    void damagedBlob() {
        const QString file = dir.filePath(QStringLiteral("damaged.sdb"));
        // A valid definition is built first and then only its Params value is overwritten, so the
        // row itself can still be found.
        QVERIFY(BuildImportDBFromText(
            QStringLiteral("[MApplication Application=0 Mask=5 Position=1 CType=2101]\nA=1\n"), file));
        TMobileDB db(file);
        QVERIFY(db.Connect());
        QVERIFY(db.WriteSQLBlob(QStringLiteral("MApplication"), QStringLiteral("Params"), QString(),
                                QByteArray("\x78\x9C\x01\x02", 4)));
        QVERIFY(db.GetApplicationForm(0, 5));
        QStringList params{QStringLiteral("old")};
        // Failed unpacking leaves the caller's list untouched, just as a missing row does.
        QVERIFY(!db.GetApplicationControlParams(params, 0));
        QCOMPARE(params, QStringList{QStringLiteral("old")});
        // The screen engine gets the row, marked unusable.
        QList<TApplicationFormRow> rows;
        // Reading still succeeds with a damaged row in the result, so a caller has to check
        // ParamsOk on each row before using its parameters.
        QVERIFY(db.ReadApplicationForm(0, 5, 0, rows));
        QCOMPARE(rows.size(), 1);
        QVERIFY(!rows[0].ParamsOk);
    }

    // Covers the text format of the fixture. Lines under an MApplication header are parameters, a
    // Text section adds the texts of one language to that definition, and under other tables the
    // lines set columns.
    void fixtureText() {
        const QString file = dir.filePath(QStringLiteral("text.sdb"));
        QString error;
        QVERIFY2(
            BuildImportDBFromText(QStringLiteral("# a screen\n"
                                                 "[MApplication Application=100 Mask=1 Position=1 CType=2101 DType=7]\n"
                                                 "LabelText=#T1#\n"
                                                 "[Text 0]\n"
                                                 "T1=Auftrag\n"
                                                 "[Text 1]\n"
                                                 "T1=Order\n"
                                                 "[SysData Id=12]\n"
                                                 "SysValueHex=https://portal/\n"
                                                 "[SysData Id=120 Status=1]\n"
                                                 "SysValue=plain\n"
                                                 "[MOrder]\n"
                                                 "Id=5\n"
                                                 "Name=Müller & Söhne's\n"
                                                 "LocationTown=NULL\n"
                                                 "[MAppValue]\n"
                                                 "Class=3\n"
                                                 "Value=A\n"),
                                  file, &error),
            qPrintable(error));
        TMobileDB db(file);
        QVERIFY(db.Connect());
        QVERIFY(db.GetApplicationForm(100, 1));
        // Column 3 is DType, taken from the section header and not from the parameter lines.
        QCOMPARE(db.GetQueryResultInt(db.QApp, 3), 7);
        QStringList params;
        // Language 1 has its own text, so the marker becomes "Order" and not "Auftrag" from
        // language 0.
        QVERIFY(db.GetApplicationControlParams(params, 1));
        QCOMPARE(params, QStringList{QStringLiteral("LabelText=Order")});
        // SysValueHex takes plain text and stores it packed as hex. Comparing with an optional
        // makes a failed unpacking a mismatch instead of an empty text.
        QCOMPARE(HexToDecompressedText(db.SQLSelectScalar(QStringLiteral("SysValue"), QStringLiteral("SysData"),
                                                          QStringLiteral("Id=12"), QString())),
                 std::optional<QString>(QStringLiteral("https://portal/")));
        // Joining both columns checks the value and the status from the header in one read.
        QCOMPARE(db.SQLSelectScalar(QStringLiteral("SysValue||Status"), QStringLiteral("SysData"),
                                    QStringLiteral("Id=120"), QString()),
                 QStringLiteral("plain1"));
        // The bare word NULL becomes an SQL NULL, which ifnull shows as "-"; stored as text it
        // would appear as "NULL". The apostrophe in the name has to survive the insert.
        QCOMPARE(db.SQLSelectScalar(QStringLiteral("Name||ifnull(LocationTown,'-')"), QStringLiteral("MOrder"),
                                    QStringLiteral("Id=5"), QString()),
                 QStringLiteral("Müller & Söhne's-"));
        QCOMPARE(db.SQLSelectScalar(QStringLiteral("typeof(Class)"), QStringLiteral("MAppValue"), QString(), QString()),
                 QStringLiteral("integer"));
        // Replacing a file needs every object on it disconnected first (connections share one cache).
        QVERIFY(db.Disconnect());
        // A line before the first section header belongs to no table and makes the build fail.
        QVERIFY(!BuildImportDBFromText(QStringLiteral("stray line\n"), file, &error));
        // An unknown column fails the build too, and the message has to name it so that a typing
        // error in a fixture can be found.
        QVERIFY(!BuildImportDBFromText(QStringLiteral("[MOrder]\nNope=1\n"), file, &error));
        QVERIFY2(error.contains(QLatin1String("Nope")), qPrintable(error));
    }
};

// qExec returns the number of failed tests, which main adds to those of the other classes, so 0
// means success. The test object ends with this function, and its temporary directory goes with
// it.
int runMobileDBTests(int argc, char** argv) {
    MobileDBTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "mobiledb_test.moc"
