// SQL access base and SQLite dialect: quoting, dates, builders, cursor readers,
// batches, blobs, errors and the statement report.
#include "data/mobiledb.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <limits>

namespace {
// Whole days are counted from 30 December 1899 and the time of day is added as a fraction of 86400
// seconds. For days(2024, 3, 5, 14, 7, 9) that is 45356 days plus 50829/86400, about 45356.588.
// QDate::daysTo gives 0 when a date is invalid, so a mistyped day here would yield just the
// fraction instead of failing.
TDateTime days(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return double(QDate(1899, 12, 30).daysTo(QDate(y, mo, d))) + (h * 3600 + mi * 60 + s) / 86400.0;
}
} // namespace

// Qt Test calls init before and cleanup after each test function, and for data-driven ones around
// each data row, so a row starts with an empty table T and Ids from 1. A slot ending in _data
// fills the table that the slot of the same name reads with QFETCH, where column names and types
// must match. The temporary directory is shared by the whole run.
class SqlAccessTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Declared after dir, so it is destroyed first: the connection is closed before the directory
    // with its file is removed.
    std::unique_ptr<TSQLite> db;

    // A fresh connected database with table T(Id INTEGER PRIMARY KEY, Txt TEXT, Num REAL, B BLOB).
    void openFresh() {
        // The QVERIFY macros return from this helper alone, but as it is called from init, a
        // recorded failure makes Qt Test skip the test function that would have used the
        // half-built database.
        db = std::make_unique<TSQLite>();
        const QString file = dir.filePath(QStringLiteral("t%1.sdb").arg(++counter));
        // The name has to be set before CreateDatabase, which fails without a data source, as
        // connectAndCreate checks.
        db->SetDataSource(file);
        QVERIFY(db->CreateDatabase());
        // INTEGER PRIMARY KEY makes Id an alias of SQLite's rowid, so an insert that leaves it out
        // or gives NULL gets the next number. The tests count on Ids 1, 2, 3 for rows inserted in
        // that order.
        QVERIFY(db->ExecSQLStatement(
            QStringLiteral("CREATE TABLE T (Id INTEGER PRIMARY KEY, Txt TEXT, Num REAL, B BLOB)")));
    }
    // Never reset during a run. Old files stay in dir and CreateDatabase opens an existing file
    // unchanged, so a name used twice would bring the rows of an earlier test into the next one.
    int counter = 0;

private slots:
    void init() { openFresh(); }
    void cleanup() { db.reset(); }

    // Each row pairs a text with the exact SQL literal expected for it. Apostrophes are doubled;
    // an ampersand or NUL is taken out of the quoted part and joined back as a cast of its hex
    // byte.
    void quoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("empty is NULL") << QString() << QStringLiteral("NULL");
        QTest::newRow("plain") << QStringLiteral("abc") << QStringLiteral("'abc'");
        QTest::newRow("apostrophe") << QStringLiteral("it's") << QStringLiteral("'it''s'");
        // The ampersand is byte 26 in hex. It splits the text into two literals, 'Tom ' and '
        // Jerry''s', each quoted on its own and joined with ||.
        QTest::newRow("Tom & Jerry's") << QStringLiteral("Tom & Jerry's")
                                       << QStringLiteral("'Tom '||CAST(X'26' as text)||' Jerry''s'");
        // The expression starts and ends with a quoted literal even when there is nothing to put
        // in it, hence the '' on both sides.
        QTest::newRow("lone ampersand") << QStringLiteral("&") << QStringLiteral("''||CAST(X'26' as text)||''");
        // Between two neighbouring casts, on the other hand, no empty literal is put in.
        QTest::newRow("two ampersands") << QStringLiteral("a&&b")
                                        << QStringLiteral("'a'||CAST(X'26' as text)||CAST(X'26' as text)||'b'");
        // A text that itself looks like the joining operator must come through with nothing but
        // its apostrophe doubled; tidying up empty pieces by text replacement afterwards would
        // damage it.
        QTest::newRow("concatenation text kept") << QStringLiteral("||'||") << QStringLiteral("'||''||'");
        // SQLite knows no backslash escapes, so backslash and line break belong in the literal as
        // they are.
        QTest::newRow("backslash and line break") << QStringLiteral("a\\b\r\nc") << QStringLiteral("'a\\b\r\nc'");
        QTest::newRow("umlaut and euro") << QStringLiteral("Grüße €") << QStringLiteral("'Grüße €'");
        // SQLite's tokenizer ends a statement at NUL: such a character goes in as a cast too.
        QTest::newRow("NUL before ampersand") << QString::fromUtf16(u"a\0&b", 4)
                                              << QStringLiteral("'a'||CAST(X'00' as text)||CAST(X'26' as text)||'b'");
        // A chain of a cast per run would pass SQLite's limit of 1000 for the depth of an expression.
        const QString manyRuns = QStringLiteral("a&b").repeated(600);
        // 600 casts with the literals around them would need about 1200 concatenations. The
        // expected form is a single cast of the whole text instead: 1800 characters become 3600
        // hex digits of their UTF-8 bytes.
        QTest::newRow("600 separate ampersands")
            << manyRuns << QStringLiteral("''||CAST(X'") + QString::fromLatin1(manyRuns.toUtf8().toHex().toUpper()) +
                               QStringLiteral("' as text)||''");
        // One long run of NULs is a cast per character, just as deep.
        const QString longRun = QStringLiteral("a") + QString(1200, QChar(0));
        // Here the text has a single run of special characters, so counting runs would not reveal
        // the depth. The 1201 bytes go into one cast of 2402 hex digits.
        QTest::newRow("1200 NULs in one run")
            << longRun << QStringLiteral("''||CAST(X'") + QString::fromLatin1(longRun.toUtf8().toHex().toUpper()) +
                              QStringLiteral("' as text)||''");
        // The doubled apostrophe keeps the rest inside the literal. If it did not, the DROP would
        // take T away, which the sqlite_master count at the end of quoting would show.
        QTest::newRow("injection attempt")
            << QStringLiteral("x'); DROP TABLE T; --") << QStringLiteral("'x''); DROP TABLE T; --'");
    }
    void quoting() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(db->SQLQuotedString(text), quoted);
        // Whatever the text, SQLite reads the literal back as exactly that text.
        QVERIFY(db->SQLInsert(QStringLiteral("T"), QStringLiteral("Txt"), db->SQLQuotedString(text)));
        // Taken straight after the insert, since it belongs to the latest inserted row.
        const QString id = db->AutoIncrementValue();
        // The IS NULL column is needed because QString compares null and empty as equal: reading
        // Txt alone could not tell a stored NULL from a stored ''.
        QVERIFY(db->SQLSelect(QStringLiteral("Txt, Txt IS NULL"), QStringLiteral("T"), QStringLiteral("Id=") + id,
                              QString(), db->Q1));
        QCOMPARE(db->GetQueryResultString(db->Q1, 1), text);
        QCOMPARE(db->GetQueryResultInt(db->Q1, 2), text.isEmpty() ? 1 : 0);
        QCOMPARE(db->SQLSelectCount(QStringLiteral("sqlite_master"), QStringLiteral("name='T'")), 1);
    }

    // The column minutes is the expected result of SQLDateTime, seconds that of SQLDateTime2.
    // Values that cannot be written as a date must give the bare word NULL, not a malformed
    // DATETIME call.
    void dates_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("seconds");
        QTest::addColumn<QString>("stored"); // what SQLite makes of the minutes form
        QTest::newRow("zero is NULL") << 0.0 << "NULL"
                                      << "NULL" << QString();
        QTest::newRow("new year") << days(2024, 1, 1) << "DATETIME('2024-01-01T00:00')"
                                  << "DATETIME('2024-01-01T00:00:00')"
                                  << "2024-01-01 00:00:00";
        // The minutes form drops the 9 seconds, so SQLite stores 14:07:00.
        QTest::newRow("5 March 14:07:09") << days(2024, 3, 5, 14, 7, 9) << "DATETIME('2024-03-05T14:07')"
                                          << "DATETIME('2024-03-05T14:07:09')"
                                          << "2024-03-05 14:07:00";
        // The value lies 0.4 ms short of midnight. Rounding has to carry through day, month and
        // year, and in the minutes form as well; cutting off the fields one by one would give
        // 23:59 on 31 December.
        QTest::newRow("one ms before midnight rounds")
            << days(2023, 12, 31, 23, 59, 59) + 0.9996 / 86400.0 << "DATETIME('2024-01-01T00:00')"
            << "DATETIME('2024-01-01T00:00:00')"
            << "2024-01-01 00:00:00";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "NULL"
                             << "NULL" << QString();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "NULL"
                                  << "NULL" << QString();
        // Three million days after 30 December 1899 is past the year 10000, which no longer fits a
        // four-digit year.
        QTest::newRow("beyond year 9999") << 3.0e6 << "NULL"
                                          << "NULL" << QString();
    }
    void dates() {
        QFETCH(double, value);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QFETCH(QString, stored);
        QCOMPARE(db->SQLDateTime(value), minutes);
        QCOMPARE(db->SQLDateTime2(value), seconds);
        // Running the expression proves that SQLite accepts the text; a form it could not parse
        // would come back as NULL without an error. For the NULL rows the scalar is an empty
        // string, which matches stored.
        QCOMPARE(db->ExecSQLScalar(QStringLiteral("SELECT ") + minutes), stored);
    }

    // Input in the form dd.MM.yyyy with an optional time. Missing parts count as zero, and a text
    // that does not fit gives NULL in both forms.
    void germanDateTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("seconds");
        QTest::newRow("date and minutes") << "05.03.2024 14:07"
                                          << "DATETIME('2024-03-05T14:07')"
                                          << "DATETIME('2024-03-05T14:07:00')";
        QTest::newRow("with seconds") << "05.03.2024 14:07:09"
                                      << "DATETIME('2024-03-05T14:07')"
                                      << "DATETIME('2024-03-05T14:07:09')";
        QTest::newRow("date only") << "01.01.2024"
                                   << "DATETIME('2024-01-01T00:00')"
                                   << "DATETIME('2024-01-01T00:00:00')";
        // An impossible day is refused, not carried over into March.
        QTest::newRow("31 February") << "31.02.2024"
                                     << "NULL"
                                     << "NULL";
        QTest::newRow("not a date") << "heute"
                                    << "NULL"
                                    << "NULL";
        QTest::newRow("empty") << ""
                               << "NULL"
                               << "NULL";
        // SQLite itself would understand this text, yet the converter takes the German form and
        // turns ISO input into NULL.
        QTest::newRow("ISO form") << "2024-03-05"
                                  << "NULL"
                                  << "NULL";
    }
    void germanDateTexts() {
        QFETCH(QString, text);
        QFETCH(QString, minutes);
        QFETCH(QString, seconds);
        QCOMPARE(db->StrToSQLDateTime(text), minutes);
        QCOMPARE(db->StrToSQLDateTime2(text), seconds);
    }

    void expressions() {
        // The order of arguments matters: the start comes first, and the result is the second
        // minus the first, in days.
        QCOMPARE(db->SQLDateDiffString(QStringLiteral("Begun"), QStringLiteral("Ended")),
                 QStringLiteral("julianday(Ended)-julianday(Begun)"));
        QCOMPARE(db->SQLDateTimeString(QStringLiteral("Created")),
                 QStringLiteral("strftime('%d.%m.%Y %H:%M',Created)"));
        // Compared as text because its value changes with the clock.
        QCOMPARE(db->SQLNow(), QStringLiteral("DATETIME('now','localtime')"));
        // A round trip: the day count becomes an SQL date, and SQLite formats it back with its
        // seconds.
        QCOMPARE(db->ExecSQLScalar(QStringLiteral("SELECT ") +
                                   db->SQLDateTimeString2(db->SQLDateTime2(days(2024, 3, 5, 14, 7, 9)))),
                 QStringLiteral("05.03.2024 14:07:09"));
        // From 5 March 00:00 to 6 March 12:00 is one and a half days. Julian days of midnight and
        // noon end in .5 and .0, which a double holds exactly, so the result can be compared as
        // the text 1.5.
        QCOMPARE(
            db->ExecSQLScalar(QStringLiteral("SELECT ") + db->SQLDateDiffString(db->SQLDateTime(days(2024, 3, 5)),
                                                                                db->SQLDateTime(days(2024, 3, 6, 12)))),
            QStringLiteral("1.5"));
        QVERIFY(!db->SQLVersion().isEmpty());
    }

    // The meaning of parts depends on kind. Select takes fields, table, where, order; insert takes
    // table, fields, values; update takes table, assignments, where; delete takes table, where. A
    // statement of "previous" means that the builder refused and recorded nothing.
    void builders_data() {
        QTest::addColumn<int>("kind"); // 0 select, 1 insert, 2 update, 3 delete
        QTest::addColumn<QStringList>("parts");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("statement");
        // Empty fields become * and an empty table leaves out FROM. The builder does not refuse
        // this one, the engine does, so builders handles the row separately and ignores its runs
        // value.
        QTest::newRow("select all") << 0 << QStringList{"", "", "", ""} << true << "SELECT *";
        QTest::newRow("select trimmed parts") << 0 << QStringList{"  Txt ", " T\t", " Id>0 ", " Id "} << true
                                              << "SELECT Txt FROM T WHERE Id>0 ORDER BY Id";
        QTest::newRow("select no order") << 0 << QStringList{"Id", "T", "", ""} << true << "SELECT Id FROM T";
        QTest::newRow("insert with fields")
            << 1 << QStringList{"T", "Txt", "'a'"} << true << "INSERT INTO T(Txt)\r\nVALUES('a')";
        // Without a field list there must be a value for each of the four columns; the NULL for Id
        // lets SQLite assign the number.
        QTest::newRow("insert without fields")
            << 1 << QStringList{"T", "", "NULL,'b',1.5,NULL"} << true << "INSERT INTO T\r\nVALUES(NULL,'b',1.5,NULL)";
        QTest::newRow("insert no table") << 1 << QStringList{"", "Txt", "'a'"} << false << "previous";
        QTest::newRow("insert no values") << 1 << QStringList{"T", "Txt", ""} << false << "previous";
        QTest::newRow("update") << 2 << QStringList{"T", "Txt='c'", "Id=1"} << true
                                << "UPDATE T SET Txt='c' WHERE Id=1";
        // An empty condition leaves out WHERE and so reaches every row of the table; the same
        // holds for delete.
        QTest::newRow("update all") << 2 << QStringList{"T", "Num=2", ""} << true << "UPDATE T SET Num=2";
        QTest::newRow("update nothing to set") << 2 << QStringList{"T", "", "Id=1"} << false << "previous";
        QTest::newRow("delete where") << 3 << QStringList{"T", "Id=2"} << true << "DELETE FROM T WHERE Id=2";
        QTest::newRow("delete all") << 3 << QStringList{"T", ""} << true << "DELETE FROM T";
        QTest::newRow("delete no table") << 3 << QStringList{"", "Id=2"} << false << "previous";
    }
    void builders() {
        QFETCH(int, kind);
        QFETCH(QStringList, parts);
        QFETCH(bool, runs);
        QFETCH(QString, statement);
        // Plants a marker. If a builder refuses its parts, the marker must still be there
        // afterwards.
        db->SetSQLExecStatement(QStringLiteral("previous"));
        bool ok = false;
        switch (kind) {
        case 0:
            ok = db->SQLSelect(parts[0], parts[1], parts[2], parts[3], db->Q1);
            break;
        case 1:
            ok = db->SQLInsert(parts[0], parts[1], parts[2]);
            break;
        case 2:
            ok = db->SQLUpdate(parts[0], parts[1], parts[2]);
            break;
        default:
            ok = db->SQLDelete(parts[0], parts[1]);
        }
        // Checked for failing statements as well: the text is recorded even when the engine
        // rejects it.
        QCOMPARE(db->SQLExecStatement(), statement);
        if (statement == QLatin1String("SELECT *")) {
            QVERIFY(!ok); // SELECT * without a table is an SQL error
            QVERIFY(db->SQLError());
        } else {
            // T is empty in this test, so the updates and deletes match no row. They still return
            // true, because success means that the statement ran.
            QCOMPARE(ok, runs);
        }
    }

    void countAndAffectedRows() {
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QString()), 0);
        for (int i = 0; i < 3; ++i)
            QVERIFY(db->SQLInsert(QStringLiteral("T"), QStringLiteral("Txt"), QStringLiteral("'r%1'").arg(i)));
        // Three rows were inserted, but the count belongs to the last statement, which added one.
        QCOMPARE(db->GetRecordsAffected(), 1);
        QCOMPARE(db->AutoIncrementValue(), QStringLiteral("3"));
        // Id>1 matches the rows 2 and 3, hence two affected rows.
        QVERIFY(db->SQLUpdate(QStringLiteral("T"), QStringLiteral("Num=1"), QStringLiteral("Id>1")));
        QCOMPARE(db->GetRecordsAffected(), 2);
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QStringLiteral("Num=1")), 2);
        QCOMPARE(db->SQLSelectScalar(QStringLiteral("MAX(Txt)"), QStringLiteral("T"), QString(), QString()),
                 QStringLiteral("r2"));
        QVERIFY(db->SQLDelete(QStringLiteral("T"), QString()));
        // A delete without a condition must report the removed rows too, here all three.
        QCOMPARE(db->GetRecordsAffected(), 3);
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QString()), 0);
        // A missing table: -1 and the error kept.
        QCOMPARE(db->SQLSelectCount(QStringLiteral("Missing"), QString()), -1);
        QVERIFY(db->SQLError());
        // A failed scalar query gives an empty string, just as a NULL value does; SQLError is what
        // tells the two apart.
        QCOMPARE(db->SQLSelectScalar(QStringLiteral("x"), QStringLiteral("Missing"), QString(), QString()), QString());
    }

    void errors() {
        QVERIFY(!db->ExecSQLStatement(QStringLiteral("SELEC 1")));
        QVERIFY(db->SQLError());
        // SQLite's general error code. The message is put together as E, the code, a colon and the
        // engine's text.
        QCOMPARE(db->SQLErrorCode(), 1);
        // SQLite's whole message, not one shortened by a driver's prefix length.
        QCOMPARE(db->SQLErrorMsg(), QStringLiteral("E1: near \"SELEC\": syntax error"));
        QCOMPARE(db->SQLExecStatement(), QStringLiteral("SELEC 1"));
        // The next statement clears the error fields.
        QVERIFY(db->ExecSQLStatement(QStringLiteral("SELECT 1")));
        QVERIFY(!db->SQLError());
        QCOMPARE(db->SQLErrorCode(), 0);
        QVERIFY(db->SQLErrorMsg().isEmpty());
        // A constraint error keeps the engine's code.
        QVERIFY(db->SQLInsert(QStringLiteral("T"), QStringLiteral("Id"), QStringLiteral("7")));
        // The second insert of Id 7 breaks the primary key. The first stays in the table and is
        // counted again at the end of this test.
        QVERIFY(!db->SQLInsert(QStringLiteral("T"), QStringLiteral("Id"), QStringLiteral("7")));
        // SQLITE_CONSTRAINT, the primary code without the extended detail.
        QCOMPARE(db->SQLErrorCode(), 19);
        QVERIFY(db->SQLErrorMsg().startsWith(QLatin1String("E19: ")));
        // Not connected: false without a message; readers give their empty values.
        QVERIFY(db->Disconnect());
        QVERIFY(!db->Connected());
        QVERIFY(!db->ExecSQLStatement(QStringLiteral("SELECT 1")));
        // A false result with no error set is how a caller recognises a missing connection, as
        // opposed to a statement that failed.
        QVERIFY(!db->SQLError());
        QVERIFY(db->SQLErrorMsg().isEmpty());
        QCOMPARE(db->ExecSQLScalar(QStringLiteral("SELECT 1")), QString());
        // The same -1 as for a missing table, so 0 keeps its meaning of a table without matching
        // rows.
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QString()), -1);
        QVERIFY(db->EnsureConnected());
        // The connection is back on the same file: the row with Id 7 is found again.
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QString()), 1);
    }

    void connectAndCreate() {
        TSQLite other;
        QVERIFY(!other.CreateDatabase()); // no data source
        QVERIFY(!other.Connected());
        const QString missing = dir.filePath(QStringLiteral("missing.sdb"));
        other.SetDataSource(missing);
        // A plain Connect must not create the file. Otherwise a mistyped path would look like an
        // empty database, so both the error and the absence of the file are checked.
        QVERIFY(!other.Connect());
        QVERIFY(other.SQLError());
        // 14 is SQLITE_CANTOPEN.
        QVERIFY(other.SQLErrorMsg().startsWith(QLatin1String("E14: ")));
        QVERIFY(!QFile::exists(missing));
        // After one CreateDatabase, a later Connect of the same object creates a missing file.
        QVERIFY(other.CreateDatabase());
        QVERIFY(other.ExecSQLStatement(QStringLiteral("CREATE TABLE K (V TEXT)")));
        QVERIFY(other.SQLInsert(QStringLiteral("K"), QString(), QStringLiteral("'kept'")));
        QVERIFY(other.Disconnect());
        // CreateDatabase on an existing file opens it unchanged.
        QVERIFY(other.CreateDatabase());
        // Reading the row back shows that the second CreateDatabase neither replaced nor emptied
        // the file.
        QCOMPARE(other.SQLSelectScalar(QStringLiteral("V"), QStringLiteral("K"), QString(), QString()),
                 QStringLiteral("kept"));
        // Disconnect before removing the file, so that the next Connect has to open it anew and
        // finds nothing there.
        QVERIFY(other.Disconnect());
        QVERIFY(QFile::remove(missing));
        QVERIFY(other.Connect());
        QVERIFY(QFile::exists(missing));
        // A key cannot be honoured by this build: refused instead of storing data in clear.
        QVERIFY(other.Disconnect());
        other.SetPassword(QStringLiteral("secret"));
        // The file exists and was opened without trouble a moment ago, so the password alone makes
        // this call fail.
        QVERIFY(!other.Connect());
        QVERIFY(other.SQLError());
    }

    void cursorReaders() {
        // The rows set an empty text against NULL in Txt, whole, fractional and negative numbers
        // in Num, and a blob of a single zero byte in B. The later expectations depend on this
        // order of Ids.
        QVERIFY(db->ExecSQLBatch(QStringLiteral("INSERT INTO T VALUES(1,'',1.5,x'00')\nGO\n"
                                                "INSERT INTO T VALUES(2,'x',2,NULL)\nGO\n"
                                                "INSERT INTO T VALUES(3,NULL,NULL,NULL)\nGO\n"
                                                "INSERT INTO T VALUES(4,'y',-0.25,NULL)"),
                                 false));
        TSQLQuery* q = db->Q1;
        // Before the first select there is no result to describe: the numbers are -1, the type is
        // u and the list is empty. Once a result is open, an unknown column name gives 0 instead.
        QCOMPARE(db->GetQueryColCount(q), -1);
        QCOMPARE(db->GetQueryColNr(q, QStringLiteral("Txt")), -1);
        QCOMPARE(db->GetQueryColTyp(q, 1), QStringLiteral("u"));
        QCOMPARE(db->GetQueryColList(q, 1, -1), QString());
        QVERIFY(db->SQLSelect(QStringLiteral("Id,Txt,Num,B,DATETIME('2024-03-05T14:07') AS D"), QStringLiteral("T"),
                              QString(), QStringLiteral("Id"), q));
        QCOMPARE(db->GetQueryColCount(q), 5);
        QCOMPARE(db->GetQueryColName(q, 2), QStringLiteral("Txt"));
        // Columns count from 1, and names are found regardless of case.
        QCOMPARE(db->GetQueryColNr(q, QStringLiteral("num")), 3);
        QCOMPARE(db->GetQueryColNr(q, QStringLiteral("Nope")), 0);
        // A last column of -1 means up to the end of the result.
        QCOMPARE(db->GetQueryColList(q, 2, -1), QStringLiteral("Txt,Num,B,D"));
        QCOMPARE(db->GetQueryColList(q, 2, 3), QStringLiteral("Txt,Num"));
        // A range whose end lies before its start gives an empty list, not an error.
        QCOMPARE(db->GetQueryColList(q, 3, 2), QString());
        // One letter per column: n for the numbers Id and Num, c for the texts Txt and D, s for
        // the blob B.
        QCOMPARE(db->GetQueryFTypeList(q, 1, -1), QStringLiteral("ncnsc"));
        QCOMPARE(db->GetQueryFTypeList(q, 4, 3), QString());
        // SQLSelect has already placed the cursor on the first row, so its values can be read
        // without calling First.
        QCOMPARE(db->GetQueryResultFloatString(q, 3), QStringLiteral("1.5"));
        QCOMPARE(db->GetQueryResultDateTime(q, 5), days(2024, 3, 5, 14, 7));
        // The zero byte must arrive as one byte and not end the value as it would a C string.
        QCOMPARE(q->AsBytes(QStringLiteral("B")), QByteArray(1, '\0'));
        QCOMPARE(db->GetQueryResultInt(q, 2), 0); // an empty text is no integer
        // A column number out of range reads as 0, like an empty value.
        QCOMPARE(db->GetQueryResultInt(q, 99), 0);
        // The values are '', x, NULL and y. No separator is written while the list is still empty,
        // so the leading empty text leaves no trace, whereas the NULL after x keeps its place
        // between two commas.
        QCOMPARE(db->GetQueryResultValueList(q, 2, QStringLiteral(",")), QStringLiteral("x,,y"));
        QVERIFY(q->Eof());
        QCOMPARE(db->GetQueryResultString(q, 1), QString()); // at EOF
        // The cursor stands at the end here and the list still holds all four rows, so the method
        // goes back to the first row itself.
        QCOMPARE(db->GetQueryResultValueList(q, 3, QStringLiteral(";")), QStringLiteral("1.5;2;;-0.25"));
        QVERIFY(q->First());
        // Moves to the row with Id 2, whose Num is the REAL 2.0 and reads as the integer 2.
        QVERIFY(q->Next());
        QCOMPARE(q->AsInteger(QStringLiteral("Num")), 2);
        // An empty result stands at EOF at once.
        QVERIFY(db->SQLSelect(QString(), QStringLiteral("T"), QStringLiteral("Id>100"), QString(), q));
        QVERIFY(q->Active());
        QVERIFY(q->Eof());
        // The columns are known even when no row matches; empty fields stand for *, which gives
        // the four of T.
        QCOMPARE(db->GetQueryColCount(q), 4);
    }

    void batch_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("withTransaction");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("statement");
        // Mixes CRLF and LF, blank lines and stray spaces around the statements: GO on a line of
        // its own separates them whatever the line ending.
        const QString good =
            QStringLiteral("INSERT INTO T(Txt) VALUES('a')\r\nGO\r\n\r\n  INSERT INTO T(Txt)\n VALUES('b')  ");
        // The separator is written in different cases, and the middle statement fails for want of
        // its table. The row count then shows whether the third was still run.
        const QString bad = QStringLiteral(
            "INSERT INTO T(Txt) VALUES('a')\ngo\nINSERT INTO Nope VALUES(1)\nGo\nINSERT INTO T(Txt) VALUES('c')");
        // The recorded text is that of the last statement, trimmed, with its inner line break
        // turned into CRLF and the space before VALUES gone.
        QTest::newRow("two statements") << good << false << true << 2 << "INSERT INTO T(Txt)\r\nVALUES('b')";
        QTest::newRow("two statements in a transaction") << good << true << true << 2 << "COMMIT TRANSACTION";
        // One row is left: 'a' was committed on its own, and 'c' was not run, since the batch
        // stops at the first failure.
        QTest::newRow("failure without transaction keeps the first")
            << bad << false << false << 1 << "INSERT INTO Nope VALUES(1)";
        // The failing statement stays recorded even though a rollback follows it, so a caller can
        // still report what went wrong.
        QTest::newRow("failure rolls back") << bad << true << false << 0 << "INSERT INTO Nope VALUES(1)";
        // The transaction is opened and committed even with nothing to run in it.
        QTest::newRow("empty script") << QString() << true << true << 0 << "COMMIT TRANSACTION";
        // The empty text shows that the batch replaced the recorded CREATE TABLE from openFresh.
        QTest::newRow("only separators") << QStringLiteral("GO\nGO") << false << true << 0 << "";
    }
    void batch() {
        QFETCH(QString, script);
        QFETCH(bool, withTransaction);
        QFETCH(bool, result);
        QFETCH(int, rows);
        QFETCH(QString, statement);
        QCOMPARE(db->ExecSQLBatch(script, withTransaction), result);
        // Read before the count below, which runs a statement of its own.
        QCOMPARE(db->SQLExecStatement(), statement);
        QCOMPARE(db->SQLSelectCount(QStringLiteral("T"), QString()), rows);
        // No transaction is left open.
        QVERIFY(db->BeginTransaction());
        QVERIFY(db->CommitTransaction());
    }

    void blobs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("assignment");
        // The length is given explicitly because the data starts with a zero byte, at which a
        // plain C string would end.
        QTest::newRow("three bytes") << QByteArray("\x00\xAB\xFF", 3) << "B=x'00ABFF'";
        QTest::newRow("empty is NULL") << QByteArray() << "B=NULL";
        // In hex the apostrophe is simply 27 and needs no doubling.
        QTest::newRow("text bytes") << QByteArray("It's") << "B=x'49742773'";
        // 3 << 20 is 3,145,728 bytes, so the statement carries more than six million hex digits.
        // The term i / 251 shifts the pattern as it goes along, so that a lost or repeated block
        // would show in the comparison.
        QByteArray photo(3 << 20, Qt::Uninitialized); // a photo's size, every byte value
        for (qsizetype i = 0; i < photo.size(); ++i)
            photo[i] = char((i * 7 + i / 251) & 0xFF);
        QTest::newRow("photo-sized") << photo << QStringLiteral("B=x'%1'").arg(QString::fromLatin1(photo.toHex().toUpper()));
    }
    void blobs() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, assignment);
        // The row starts with another blob, so the comparison after reading cannot pass unless the
        // write took effect, also for the row that writes NULL.
        QVERIFY(db->SQLInsert(QStringLiteral("T"), QStringLiteral("Id,B"), QStringLiteral("1,x'01'")));
        QVERIFY(db->WriteSQLBlob(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("Id=1"), bytes));
        QCOMPARE(db->SQLExecStatement(), QStringLiteral("UPDATE T SET ") + assignment + QStringLiteral(" WHERE Id=1"));
        // The marker shows whether the reader touched the buffer: a NULL blob must empty it and
        // still return true, while a missing row must leave it as it is.
        QByteArray read("untouched");
        QVERIFY(db->ReadSQLBlob(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("Id=1"), read));
        QCOMPARE(read, bytes);
        // No row: false and the buffer left alone; a where that selects no row still writes fine.
        read = "untouched";
        QVERIFY(!db->ReadSQLBlob(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("Id=2"), read));
        QCOMPARE(read, QByteArray("untouched"));
        // True means that the statement ran, not that a row was changed.
        QVERIFY(db->WriteSQLBlob(QStringLiteral("T"), QStringLiteral("B"), QStringLiteral("Id=2"), bytes));
        // Text columns read as their bytes; numbers leave the buffer empty.
        QVERIFY(db->ReadSQLBlob(QStringLiteral("T"), QStringLiteral("'Grüß'"), QStringLiteral("Id=1"), read));
        QCOMPARE(read, QStringLiteral("Grüß").toUtf8());
        // The buffer still holds the bytes of the previous read, so finding it empty shows that it
        // was cleared.
        QVERIFY(db->ReadSQLBlob(QStringLiteral("T"), QStringLiteral("Id"), QStringLiteral("Id=1"), read));
        QVERIFY(read.isEmpty());
    }

    void report() {
        // Has no data source and is never connected. In LogOnly mode statements succeed all the
        // same, because they are written to the report and not run.
        TSQLite offline;
        offline.SetSQLReportMode(TSQLReportMode::LogOnly);
        QVERIFY(offline.ExecSQLStatement(QStringLiteral("DELETE FROM Everything")));
        QVERIFY(offline.SQLInsert(QStringLiteral("T"), QString(), QStringLiteral("'ä'")));
        // Each statement ends with CRLF. The report is Latin-1: ä is the single byte E4, not the
        // two bytes of UTF-8.
        QCOMPARE(offline.SQLReportStream(),
                 QByteArray("DELETE FROM Everything\r\nINSERT INTO T\r\nVALUES('\xE4')\r\n"));
        const QString log = dir.filePath(QStringLiteral("sql.log"));
        QVERIFY(offline.SaveSQLLog(log));
        // Saving also empties the report, so a second save would not repeat these statements.
        QVERIFY(offline.SQLReportStream().isEmpty());
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().startsWith("DELETE FROM Everything\r\n"));

        // Executing and logging: statements and error messages land in the report.
        db->SetSQLReportMode(TSQLReportMode::ExecAndLog);
        QVERIFY(db->ExecSQLStatement(QStringLiteral("SELECT 1")));
        QVERIFY(!db->ExecSQLStatement(QStringLiteral("SELEC 1")));
        // The error message takes a line of its own right after the statement that caused it. It
        // is converted to Latin-1 like the rest of the report.
        const QByteArray expected = "SELECT 1\r\nSELEC 1\r\n" + db->SQLErrorMsg().toLatin1() + "\r\n";
        QCOMPARE(db->SQLReportStream(), expected);
    }
};

// Called by main, which adds the result to its total; qExec returns 0 when everything passed. The
// test object lives on the stack, so its temporary directory and databases are gone on return.
int runSqlAccessTests(int argc, char** argv) {
    SqlAccessTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "sqlaccess_test.moc"
