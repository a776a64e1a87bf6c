// The export database of a transfer, built in one INSERT ... SELECT from the
// attached work copy, against the row-by-row way it was built before (every row
// read through a cursor, every value quoted as an SQL literal, the creation time
// through its German text): both must hold the same rows with the same values of
// the same types, on the values that make quoting and date handling hard.
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "support/dbquery.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kColumns =
    QStringLiteral("Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,Employee,Device,Created");

// The export as the transfer built it row by row: the reference for the new build.
bool BuildRowByRow(const QString& copyFile, const QString& exportFile) {
    TMobileDB copy(copyFile);
    TMobileDB e(exportFile);
    if (!copy.Connect() || !e.CreateExportDB() || !e.BeginTransaction())
        return false;
    TSQLQuery* q = copy.Q1;
    if (!copy.SQLSelect(kColumns + QLatin1Char(',') + copy.SQLDateTimeString2(QStringLiteral("Created")),
                        QStringLiteral("MExport"), QString(), QString(), q))
        return false;
    for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
        QStringList values;
        for (int col = 1; col < 14; ++col)
            values << e.SQLQuotedString(q->AsString(col));
        values << e.StrToSQLDateTime2(q->AsString(15));
        if (!e.SQLInsert(QStringLiteral("MExport"), kColumns, values.join(QLatin1Char(','))))
            break; // the first failing insert ended the copy
    }
    q->Close();
    return e.CommitTransaction() && e.Disconnect() && copy.Disconnect();
}

// Every row of MExport (all columns, BlobData too) as "Id| type:value | ...", with
// texts and blobs in hex and floats to 17 digits, so that type and content count.
QStringList ExportRows(const QString& file) {
    QStringList parts;
    for (const QString& c : (kColumns + QStringLiteral(",BlobData")).split(QLatin1Char(',')))
        parts << QStringLiteral("typeof(%1)||':'||CASE typeof(%1) WHEN 'real' THEN printf('%.17g',%1) "
                                "ELSE IFNULL(hex(%1),'') END")
                     .arg(c);
    return QueryColumn(file, QStringLiteral("SELECT Id||'| '||") + parts.join(QStringLiteral("||' | '||")) +
                                 QStringLiteral(" FROM MExport ORDER BY Id"));
}

struct TCase {
    const char* Name;
    const char* Column;
    QString Value; // SQL expression stored in the copy
};

// A work copy whose MExport row i + 1 holds cases[i] (the other columns ordinary).
bool BuildCopy(const QString& file, const QList<TCase>& cases) {
    TMobileDB work(file);
    if (!work.CreateWorkDB() || !work.BeginTransaction())
        return false;
    for (int i = 0; i < cases.size(); ++i) {
        const QString id = QString::number(i + 1);
        if (!work.ExecSQLStatement(QStringLiteral("INSERT INTO MExport(Id,MOrder,DType,Offset1,Offset2,Value1,Value2,"
                                                  "Status,Employee,Device,Created) VALUES(%1,4711,100,1,0,'Wert',NULL,"
                                                  "'1',7,42,'2024-03-05 14:07:09')")
                                       .arg(id)) ||
            !work.ExecSQLStatement(
                QStringLiteral("UPDATE MExport SET %1=%2 WHERE Id=%3").arg(cases[i].Column, cases[i].Value, id)))
            return false;
    }
    return work.CommitTransaction() && work.Disconnect();
}

QString Literal(const QString& text) {
    QString s = text;
    s.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

} // namespace

class ExportDBTest : public QObject {
    Q_OBJECT
private slots:
    void sameRowsAsRowByRow() {
        // (Up to a few hundred ampersands: each became one more concatenation in the old
        // statement text, and SQLite refuses expressions nested more than 1000 deep.)
        QString large;
        for (int i = 0; large.size() < 300000; ++i)
            large += QStringLiteral("Zeile %1: Müller%2Söhne's \"Prüfung\"\r\n").arg(i).arg(i % 50 ? " und " : " & ");
        const QList<TCase> cases = {
            {"ampersand", "Value1", "'A & B'"},
            {"ampersands only", "Value1", "'&&&'"},
            {"entity", "Value2", "'&amp; &#39;'"},
            {"apostrophes", "Value1", "'O''Brien''s '''"},
            {"double quotes", "Value1", "'\"zitiert\"'"},
            {"line feed", "Value1", "'a'||char(10)||'b'"},
            {"crlf", "Value3", "'a'||char(13,10)||'b'||char(13,10)"},
            {"tab and blanks", "Value4", "'  '||char(9)||' x  '"},
            {"umlauts and emoji", "Value5", "'äöüß € 😀'"},
            {"digits as text", "Value1", "'007'"},
            {"decimal as text", "Value2", "'1,50'"},
            {"empty text", "Value1", "''"},
            {"empty status", "Status", "''"},
            {"null value", "Value1", "NULL"},
            {"null order", "MOrder", "NULL"},
            {"null employee", "Employee", "NULL"},
            {"empty text in integer column", "Offset1", "''"},
            {"text in integer column", "DType", "'abc'"},
            {"negative integer", "MOrder", "-17"},
            {"largest integer", "Device", "9223372036854775807"},
            {"float in integer column", "Offset2", "1.5"},
            {"float with many digits", "MOrder", "0.1+0.2"},
            {"huge float", "Device", "1e300"},
            {"blob as text", "Value1", "x'41262742'"},
            {"empty blob", "Value2", "x''"},
            {"blob in integer column", "Employee", "x'3132'"},
            {"large text", "Value1", Literal(large)},
            {"date canonical", "Created", "'2024-03-05 14:07:09'"},
            {"date with milliseconds", "Created", "'2024-03-05 14:07:09.987'"},
            {"date with T", "Created", "'2024-03-05T14:07:09'"},
            {"date without seconds", "Created", "'2024-03-05 14:07'"},
            {"date only", "Created", "'2024-03-05'"},
            {"date with zone", "Created", "'2024-03-05 23:30:00+02:00'"},
            {"date day 31 of a short month", "Created", "'2024-02-31 10:00:00'"},
            {"date day 29 of a common year", "Created", "'2023-02-29 10:00:00'"},
            {"date month 13", "Created", "'2024-13-01 10:00:00'"},
            {"date minute 60", "Created", "'2024-03-05 10:60:00'"},
            {"date hour 24", "Created", "'2024-03-05 24:00:00'"},
            {"date as julian day", "Created", "'2460375.5'"},
            {"date not a date", "Created", "'gestern'"},
            {"date empty", "Created", "''"},
            {"date null", "Created", "NULL"},
            {"date zero day", "Created", "'1899-12-30 00:00:00'"},
            {"date zero day plus a second", "Created", "'1899-12-30 00:00:01'"},
            {"date day before zero, midnight", "Created", "'1899-12-29 00:00:00'"},
            {"date year 0", "Created", "'0000-06-01 12:00:00'"},
            {"date year 1", "Created", "'0001-01-01 00:00:00'"},
            {"date year 999", "Created", "'0999-12-31 00:00:00'"},
            {"date year 9999", "Created", "'9999-12-31 23:59:59'"},
            {"date leap day", "Created", "'2024-02-29 00:00:00'"},
        };
        QTemporaryDir dir;
        const QString copy = dir.filePath("export.sdb_");
        QVERIFY(BuildCopy(copy, cases));
        QVERIFY(BuildRowByRow(copy, dir.filePath("reference.sdb")));
        QVERIFY(TMAppObject::BuildExportDB(copy, dir.filePath("export.sdb"), nullptr));
        QVERIFY(!QFile::exists(dir.filePath("export.sdb.new")));

        const QStringList expected = ExportRows(dir.filePath("reference.sdb"));
        const QStringList actual = ExportRows(dir.filePath("export.sdb"));
        QCOMPARE(expected.size(), cases.size());
        QCOMPARE(actual.size(), expected.size());
        for (int i = 0; i < cases.size(); ++i)
            QVERIFY2(actual.at(i) == expected.at(i),
                     qPrintable(QStringLiteral("%1:\n  new %2\n  old %3")
                                    .arg(QLatin1String(cases[i].Name), actual.at(i).left(300), expected.at(i).left(300))));
        // The copy is only read.
        QCOMPARE(QueryScalar(copy, "SELECT COUNT(*) FROM MExport"), QString::number(cases.size()));
    }

    // Where the row-by-row build was wrong, the export now holds the stored value.
    void valuesTheRowByRowBuildLost_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("exported");
        // The old way turned the German text back into a day count and split that with
        // another sign rule, which moved times before 30.12.1899 to the day before.
        QTest::newRow("time before the zero day") << "Created" << "'1899-12-29 06:00:00'"
                                                  << "1899-12-29 06:00:00";
        QTest::newRow("time in the year 999") << "Created" << "'0999-12-31 23:59:59'" << "0999-12-31 23:59:59";
        // A NUL character cut the literal short, the insert failed and ended the copy.
        QTest::newRow("NUL character") << "Value1" << "'a'||char(0)||'b'" << "610062";
        // Every ampersand became a concatenation in the statement text; past SQLite's
        // expression depth limit (1000) the insert failed and ended the copy.
        QTest::newRow("2000 ampersands") << "Value1" << "replace(hex(zeroblob(2000)),'00','&')"
                                         << QString(QByteArray(2000, '&').toHex().toUpper());
    }
    void valuesTheRowByRowBuildLost() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, exported);
        QTemporaryDir dir;
        const QString copy = dir.filePath("export.sdb_");
        const QByteArray c = column.toLatin1();
        QVERIFY(BuildCopy(copy, {{"case", c.constData(), value}, {"next row", "Value1", "'danach'"}}));
        const QString file = dir.filePath("export.sdb");
        QVERIFY(TMAppObject::BuildExportDB(copy, file, nullptr));
        const QString read = column == QLatin1String("Value1") ? QStringLiteral("hex(Value1)") : column;
        QCOMPARE(QueryScalar(file, QStringLiteral("SELECT %1 FROM MExport WHERE Id=1").arg(read)), exported);
        QCOMPARE(QueryScalar(file, "SELECT Value1 FROM MExport WHERE Id=2"), QString("danach"));
    }

    void unreadableCopyGivesExportWithoutQueue() {
        QTemporaryDir dir;
        const QString copy = dir.filePath("export.sdb_");
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8192, 'x'));
        f.close();
        const QString file = dir.filePath("export.sdb");
        QString schemaSeen = QStringLiteral("<not called>");
        QVERIFY(TMAppObject::BuildExportDB(copy, file, [&](TMobileDB& e, const QString& schema) {
            schemaSeen = schema;
            e.SQLUpdate("SysData", "SysValue='77'", "Id=1");
        }));
        QCOMPARE(schemaSeen, QString());
        QCOMPARE(QueryScalar(file, "SELECT COUNT(*) FROM MExport"), QString("0"));
        QCOMPARE(QueryScalar(file, "SELECT SysValue FROM SysData WHERE Id=1"), QString("77"));
    }
};

QObject* NewExportDBTest() {
    return new ExportDBTest;
}

#include "exportdb_test.moc"
