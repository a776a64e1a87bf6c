// The order data store: current values and the export queue, opening and closing
// orders, the write-back into the import database, services and scan results.
#include "coretestenv.h"

#include <QTest>

namespace {

// One order, 12. startOrderTakesOverPortalValues expects its Scenario 300 back as Application, and
// finishOrder expects Status1 to stay 5 when the order is only left, so changing a value here
// changes those tests.
TImportFixture OrderFixture() {
    TImportFixture fx;
    fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "300"}, {"Status1", "5"}, {"LastEditor", "0"}});
    return fx;
}

} // namespace

// Every test method builds its own TCoreTestEnv, so stored rows and the open order do not carry
// over from one case to the next. Methods ending in _data only fill a table; Qt Test then runs the
// method of the same name once per row.
class OrderDataTest : public QObject {
    Q_OBJECT
private slots:
    // The stores of one execution on a full disk (the database may not grow by a
    // page): the first store that fails makes every later one of the batch refuse,
    // the commit reports it with the engine's "full" code, and nothing is stored.
    void storeBatchOnAFullDisk() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        env.App->MOrder = 5;
        // SQLite keeps the page limit per connection, not in the file, so DB0 must be open before
        // the limit is set and must stay the connection the stores write through.
        QVERIFY(env.App->DB0->EnsureConnected());
        const QString pages = env.App->DB0->ExecSQLScalar("PRAGMA page_count");
        // With the limit equal to the present page count, a store still succeeds if it fits into
        // the free space of existing pages and fails as soon as it needs a new one.
        QVERIFY(env.App->DB0->ExecSQLStatement("PRAGMA max_page_count=" + pages));
        QVERIFY(env.App->BeginStoreBatch());
        QVERIFY(env.App->StoreBatchActive());
        // The result is left unchecked because this short value may or may not fit into the space
        // left; the test only needs the next store to fail.
        env.App->SetMData(11, "Zählernummer");
        // 20000 characters cannot fit into one page of SQLite's default 4096 bytes; about five
        // would be needed, and the file may not grow.
        QVERIFY(!env.App->SetMData(12, QString(20000, 'x')));
        QVERIFY(env.App->StoreBatchFailed());
        // Lifting the limit proves that the refusals which follow come from the failed batch and
        // no longer from missing space.
        QVERIFY(env.App->DB0->ExecSQLStatement("PRAGMA max_page_count=100000"));
        QVERIFY(!env.App->SetMData(13, "Plombe")); // room again, but the batch is spoilt
        // SetSysValue reports its refusal as a negative number, where SetMData and FinishMOrder
        // return false.
        QVERIFY(env.App->SetSysValue(106, "5") < 0);
        QVERIFY(!env.App->FinishMOrder(5, true));
        QVERIFY(!env.App->CommitStoreBatch());
        // SQLite's extended result codes carry the primary code in the low eight bits, so the mask
        // makes 13 (SQLITE_FULL) match with or without extra detail.
        QCOMPARE(env.App->StoreBatchErrorCode() & 0xff, 13);
        QVERIFY(!env.App->StoreBatchActive());
        // Both tables must be empty for order 5: value 11, written before the failure, has to
        // vanish with the rest of the batch.
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE MOrder=5"), QString("0"));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MData WHERE MOrder=5"), QString("0"));
        // Outside a batch stores work as before.
        QVERIFY(env.App->SetMData(13, "Plombe"));
        QCOMPARE(env.App->GetMData(13), QString("Plombe\n"));
    }

    // dataRows is the number of rows expected in MData, queued the Status values expected in
    // MExport; an empty list means that nothing is queued.
    void setMData_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<int>("dType");
        QTest::addColumn<QString>("value1");
        QTest::addColumn<int>("dataRows");
        QTest::addColumn<QStringList>("queued");
        // Without an open order the value reaches only the queue, with status 3 instead of 1.
        QTest::newRow("no open order") << 0 << 20 << "x" << 0 << QStringList{"3"};
        QTest::newRow("open order") << 12 << 20 << "x" << 1 << QStringList{"1"};
        // Types 99 and an empty 10 are the reverse case: kept as current values but not queued.
        QTest::newRow("completion 99") << 12 << 99 << "x" << 1 << QStringList{};
        QTest::newRow("10 empty") << 12 << 10 << "" << 1 << QStringList{};
        QTest::newRow("16 set") << 12 << 16 << "x" << 1 << QStringList{"1"};
        // File types such as 55 and 98 go to the queue alone and leave no row in MData.
        QTest::newRow("photo") << 12 << 55 << "/p/a.jpg" << 0 << QStringList{"1"};
        QTest::newRow("file 98") << 12 << 98 << "/p/s.png" << 0 << QStringList{"1"};
        QTest::newRow("photo, no order") << 0 << 55 << "/p/a.jpg" << 0 << QStringList{"3"};
    }
    void setMData() {
        QFETCH(int, order);
        QFETCH(int, dType);
        QFETCH(QString, value1);
        QFETCH(int, dataRows);
        QFETCH(QStringList, queued);
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        // The order is set directly instead of through StartMOrder, which would add a queue row of
        // its own and disturb the counts.
        env.App->MOrder = order;
        QVERIFY(env.App->SetMData(dType, value1, "two"));
        QCOMPARE(env.Val(env.WorkDB(), QString("SELECT COUNT(*) FROM MData WHERE DType=%1").arg(dType)).toInt(),
                 dataRows);
        QCOMPARE(env.Col(env.WorkDB(), QString("SELECT Status FROM MExport WHERE DType=%1").arg(dType)), queued);
        // The query has no DType filter, so it relies on the tested row being the only one in the
        // queue. In SQL, joining with NULL gives NULL, so a missing Employee or Device fails the
        // comparison too.
        if (!queued.isEmpty())
            QCOMPARE(env.Val(env.WorkDB(), "SELECT Employee||'/'||Device||'/'||(Created IS NOT NULL) FROM MExport"),
                     QString("%1/77/1").arg(env.App->Employee.load()));
    }

    // MData holds one row per key and is overwritten in place, while MExport keeps each write: the
    // older row turns to status 2 and the newest has 1.
    void repeatedWriteSupersedesQueuedRow() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        env.App->MOrder = 12;
        QVERIFY(env.App->SetMData(1000, "first"));
        QVERIFY(env.App->SetMData(1000, "second"));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Status FROM MExport WHERE DType=1000 ORDER BY Id"),
                 (QStringList{"2", "1"}));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1||Status FROM MData WHERE DType=1000"), QStringList{"second1"});
        // Another offset is another key.
        env.App->Offset1 = 1;
        // With Offset1 at 1 this write starts a key of its own, so the row of "second" keeps
        // status 1 and the list grows to 2, 1, 1.
        QVERIFY(env.App->SetMData(1000, "third"));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Status FROM MExport WHERE DType=1000 ORDER BY Id"),
                 (QStringList{"2", "1", "1"}));
    }

    void valuesRoundTripExactly() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        env.App->MOrder = 12;
        // The quote, semicolon and comment dashes would break a statement pasted together from
        // text, and %1 would be replaced by a later QString::arg; the umlauts and the euro sign
        // check the encoding.
        const QString tricky = "it's 100%1 & Co; DROP TABLE MData;--";
        QVERIFY(env.App->SetMData(7, tricky, "Grüße\u20ac", "", "", ""));
        // Each value ends in a newline and trailing empty ones are left out, so five values of
        // which two are filled give two lines.
        QCOMPARE(env.App->GetMData(7), tricky + "\nGrüße\u20ac\n");
        QVERIFY(env.App->SetMData(7, "a", "", "c"));
        // An empty value between filled ones keeps its line, so that "c" can still be recognised
        // as the third value.
        QCOMPARE(env.App->GetMData(7), QString("a\n\nc\n"));
        // Naming order 12 and both offsets explicitly must read the same row as the defaults;
        // order 13 has no row and gives an empty string.
        QCOMPARE(env.App->GetMData(7, 12, 0, 0), QString("a\n\nc\n"));
        QCOMPARE(env.App->GetMData(7, 13, 0, 0), QString());
        // The first row by Id is the superseded one; its text must stay as written although the
        // current value is now "a".
        QCOMPARE(env.Val(env.WorkDB(), "SELECT Value1 FROM MExport WHERE DType=7 ORDER BY Id"), tricky);
    }

    // Opens an order twice: the first opening must bring in the portal's values, the second must
    // refresh them without overwriting what the device has stored in between.
    void startOrderTakesOverPortalValues() {
        TCoreTestEnv env;
        TImportFixture fx = OrderFixture();
        // An empty argument is passed on as the word NULL, so each row has just the one value
        // column filled that the case is about.
        auto value = [&fx](int dType, const QString& v1, const QString& v2) {
            fx.AddRow("MData", {{"MOrder", "12"},
                                {"DType", QString::number(dType)},
                                {"Offset1", "0"},
                                {"Offset2", "0"},
                                {"Value1", v1.isEmpty() ? "NULL" : v1},
                                {"Value2", v2.isEmpty() ? "NULL" : v2}});
        };
        value(20, "", "portal");
        value(21, "a", "");
        value(22, "old", "");
        value(23, "stale", "");
        QCOMPARE(env.StartReady(fx), 4);
        env.App->StartMOrder(12);
        QCOMPARE(env.App->MOrder.load(), 12);
        QCOMPARE(env.App->Application.load(), 300);
        // System value 106 holds the number of the open order; finishing the order empties it
        // again, as finishOrder checks.
        QCOMPARE(env.App->GetSysValue(106), QString("12"));
        // Only Value2 is filled here, yet the result is a single line with no empty line for
        // Value1.
        QCOMPARE(env.App->GetMData(20), QString("portal\n"));
        QCOMPARE(env.App->GetMData(21), QString("a\n"));
        // Opening the order queues a row of type 6 by itself, with status 3. Tests that look at
        // the queue after StartMOrder have to allow for it.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1||'/'||Status FROM MExport WHERE DType=6"), QStringList{"5/3"});

        // The device overwrites 22; the portal changes 22 and 23 and the order is opened again.
        QVERIFY(env.App->SetMData(22, "device"));
        // Both values change on the portal, but only 22 was also set on the device. That
        // difference decides which text survives the second opening.
        QVERIFY(env.Exec(env.ImportDB(), "UPDATE MData SET Value1='new' WHERE DType IN (22,23)"));
        env.App->StartMOrder(12);
        QCOMPARE(env.App->GetMData(22), QString("device\n"));
        QCOMPARE(env.App->GetMData(23), QString("new\n"));
    }

    // Order 404 is not among the imported rows, so neither the current order nor system value 106
    // may be set.
    void unknownOrderChangesNothing() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(OrderFixture()), 4);
        env.App->StartMOrder(404);
        QCOMPARE(env.App->MOrder.load(), 0);
        QCOMPARE(env.App->GetSysValue(106), QString());
    }

    // Completing gives the order's queue rows status 3, merely leaving it gives 2.
    void finishOrder_data() {
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QString>("status");
        QTest::newRow("complete") << true << "3";
        QTest::newRow("left") << false << "2";
    }
    void finishOrder() {
        QFETCH(bool, complete);
        QFETCH(QString, status);
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(OrderFixture()), 4);
        env.App->StartMOrder(12);
        // Type 1 carries the new order status: completing writes the 6 into Status1 of the import
        // database, leaving the order keeps the fixture's 5.
        QVERIFY(env.App->SetMData(1, "6"));
        QVERIFY(env.App->SetMData(30, "x"));
        env.App->FinishMOrder(12, complete);
        // DISTINCT reduces the rows to one entry only if all share the same status. Type 6 is left
        // out because its row, queued on opening, already has status 3 in both cases.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT DISTINCT Status FROM MExport WHERE MOrder=12 AND DType<>6"),
                 QStringList{status});
        QCOMPARE(env.App->GetSysValue(106), QString());
        // Completion leaves a value 99 and sets system value 109 to 1; leaving the order does
        // neither.
        QCOMPARE(env.App->GetMData(99).isEmpty(), !complete);
        QCOMPARE(env.App->GetSysValue(109), complete ? QString("1") : QString());
        QCOMPARE(env.Val(env.ImportDB(), "SELECT Status1 FROM MOrder WHERE Id=12"), complete ? "6" : "5");
    }

    // All rows meet the same device data: completion on 1 March at 10:00 and a planned time moved
    // from 4 to 5 March, 08:00. They differ only in what the portal holds.
    void syncOrderPortalEditWins_data() {
        QTest::addColumn<QString>("lastEditor");
        QTest::addColumn<QString>("lastEdit");
        QTest::addColumn<QString>("plTime");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("newPlTime");
        QTest::newRow("never edited") << "0"
                                      << "NULL"
                                      << "2024-03-04 08:00:00"
                                      << "7"
                                      << "2024-03-05 08:00:00";
        // An edit at 09:00 precedes the completion at 10:00, so the device's status 7 and its new
        // planned time are both written.
        QTest::newRow("edited before completion") << "3"
                                                  << "2024-03-01 09:00:00"
                                                  << "2024-03-04 08:00:00"
                                                  << "7"
                                                  << "2024-03-05 08:00:00";
        // An edit at 11:00 follows the completion, so the portal keeps status 1 and also its
        // planned time.
        QTest::newRow("edited after completion") << "3"
                                                 << "2024-03-01 11:00:00"
                                                 << "2024-03-04 08:00:00"
                                                 << "1"
                                                 << "2024-03-04 08:00:00";
        // The two fields are decided separately: the status becomes 7, but the portal's 6 March
        // 12:00 stays because it no longer equals the 4 March 08:00 the device started from.
        QTest::newRow("planned time changed on portal") << "0"
                                                        << "NULL"
                                                        << "2024-03-06 12:00:00"
                                                        << "7"
                                                        << "2024-03-06 12:00:00";
    }
    void syncOrderPortalEditWins() {
        QFETCH(QString, lastEditor);
        QFETCH(QString, lastEdit);
        QFETCH(QString, plTime);
        QFETCH(QString, status);
        QFETCH(QString, newPlTime);
        TCoreTestEnv env;
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"},
                             {"Scenario", "0"},
                             {"Status1", "1"},
                             {"LastEditor", lastEditor},
                             {"LastEdit", lastEdit},
                             {"PlTime", plTime}});
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 12;
        QVERIFY(env.App->SetMData(1, "7"));
        QVERIFY(env.App->SetMData(99, "01.03.2024 10:00"));
        // The first value is the new planned time, the second the one it replaces. The write-back
        // compares the second with PlTime to notice a change made on the portal.
        QVERIFY(env.App->SetMData(4, "05.03.2024 08:00", "04.03.2024 08:00"));
        // The order is closed by hand, without FinishMOrder, so the result can only come from
        // SyncImportData.
        env.App->MOrder = 0;
        env.App->SyncImportData(0, false);
        QCOMPARE(env.Val(env.ImportDB(), "SELECT Status1 FROM MOrder WHERE Id=12"), status);
        QCOMPARE(env.Val(env.ImportDB(), "SELECT PlTime FROM MOrder WHERE Id=12"), newPlTime);
    }

    void scanResult_data() {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<bool>("firstLineOnly");
        QTest::addColumn<QString>("expected"); // "<none>": the edit is not touched
        QTest::newRow("whole text") << "a\nb" << false << "a\nb";
        // The line in braces is skipped first, and only then is the first remaining line taken:
        // "line2", not "{hdr}" and not "line3".
        QTest::newRow("header line dropped") << "{hdr}\nline2\nline3" << true << "line2";
        // The prefix AA and the last four characters are cut: 20 - 2 - 4 leaves 14. At 15
        // characters, as in the next row, the text stays whole.
        QTest::newRow("AA of 20") << "AA123456789012345678" << true << "12345678901234";
        QTest::newRow("AA of 15 stays") << "AA1234567890123" << true << "AA1234567890123";
        // For AD the prefix and the last two characters go: 12 - 2 - 2 leaves 8.
        QTest::newRow("AD of 12") << "AD1234567890" << true << "12345678";
        // The rules apply one after the other: 18 characters lose AA and the last four, giving
        // "AD1234567890", which the AD rule then shortens to "12345678".
        QTest::newRow("AA then AD") << "AAAD12345678901234" << true << "12345678";
        // Nothing remains after the header, so the edit must be left alone and not be set to an
        // empty text.
        QTest::newRow("header only") << "{hdr}" << true << "<none>";
        QTest::newRow("empty") << "" << false << "<none>";
    }
    void scanResult() {
        QFETCH(QString, scan);
        QFETCH(bool, firstLineOnly);
        QFETCH(QString, expected);
        TCoreTestEnv env;
        // The pointer only has to be unique, since it serves as the key into EditTexts; it does
        // not point to an edit and must not be dereferenced.
        auto* edit = reinterpret_cast<TDefaultEdit*>(&env); // an opaque handle for the host
        env.App->ScanDestination = edit;
        env.App->SetScanResult(scan, firstLineOnly);
        QCOMPARE(env.Host.EditTexts.value(edit, "<none>"), expected);
        // The destination is used up by one scan, even by one that delivers nothing, so a later
        // scan cannot land in an edit from before.
        QVERIFY(env.App->ScanDestination == nullptr);
    }

    void servicesQueueCheckedItemsWithQuantity() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(OrderFixture()), 4);
        env.App->MOrder = 12;
        auto* listBox = reinterpret_cast<TControlObject*>(&env);
        env.Host.ServicesListBox = listBox;
        // Only items with a quantity above zero are queued: 1 and 4 qualify, while the empty, zero
        // and non-numeric ones drop out. The comma in "1,5" is stored as a point.
        env.Host.Services = {{1, "2.5", "Memo"}, {2, "", ""}, {3, "0", ""}, {4, "1,5", ""}, {5, "x", ""}};
        // A handle other than the registered list box must be ignored, hence no rows yet.
        env.App->SetServices(reinterpret_cast<TControlObject*>(&env.Host)); // not the list box
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE DType=9"), QString("0"));
        env.App->SetServices(listBox);
        // Value3 is NULL-guarded because one NULL would turn the whole joined text into NULL.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1||'|'||Value2||'|'||IFNULL(Value3,'') FROM MExport "
                                       "WHERE DType=9 ORDER BY Id"),
                 (QStringList{"1|2.5|Memo", "4|1.5|"}));
        // Stored again: the earlier rows are superseded.
        env.App->SetServices(listBox);
        // The quantities are unchanged, yet both rows are queued anew: the first pair gets status
        // 2 and the second pair is current.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Status FROM MExport WHERE DType=9 ORDER BY Id"),
                 (QStringList{"2", "2", "1", "1"}));
    }
};

// The object has no parent, so deleting it is up to the caller. The .moc include below must stay
// after the class, because Q_OBJECT inside a .cpp file needs moc's output there.
QObject* NewOrderDataTest() {
    return new OrderDataTest;
}

#include "orderdata_test.moc"
