// Command masks, step history, remembered scroll offsets and the window fit as tables.
#include "app/navigation.h"
#include "app/windowgeometry.h"

#include <QtTest>

using namespace Navigation;

namespace {

// Records what the command masks ask of the application.
class TRecordingHost : public TMaskCommandHost {
public:
    int Order = 0;
    int Emp = 4;
    // What StartMOrder leaves in Order whatever number it was given, so a row can play a start
    // that fails (0).
    int OrderAfterStart = 0;
    // Calls in the order they came; the tests compare the whole list, so an extra, missing or
    // swapped call fails.
    QStringList Calls;
    QStringList History;
    // Forty empty entries, so that index 33 can be assigned; SetGlobalValue needs an index from 0
    // to 39.
    QStringList Globals = QStringList(40, QString());
    int MOrder() const override { return Order; }
    int Employee() const override { return Emp; }
    void StartMOrder(int order) override {
        Calls << QStringLiteral("StartMOrder(%1)").arg(order);
        Order = OrderAfterStart;
    }
    bool FinishMOrder(int order, bool completed) override {
        // The flag is written as a number, so a completed order 9 reads FinishMOrder(9,1).
        Calls << QStringLiteral("FinishMOrder(%1,%2)").arg(order).arg(completed);
        return true;
    }
    void LeaveOrder() override {
        Calls << "LeaveOrder";
        Order = 0;
    }
    bool SetMData(int dType, const QString& v) override {
        Calls << QStringLiteral("SetMData(%1,%2)").arg(dType).arg(v);
        return true;
    }
    void SetEmployee(int e) override { Calls << QStringLiteral("SetEmployee(%1)").arg(e); }
    void ChangeDB(int i) override { Calls << QStringLiteral("ChangeDB(%1)").arg(i); }
    void RepairDB() override { Calls << "RepairDB"; }
    void DataSave() override { Calls << "DataSave"; }
    void SetServices() override { Calls << "SetServices"; }
    void ShowInfoMsg(const QString& m) override { Calls << "Info:" + m; }
    void ExecuteTask(int code, bool rebuild) override {
        // The suffix appears only with rebuild set: ExecuteTask(100,rebuild) but ExecuteTask(201).
        Calls << QStringLiteral("ExecuteTask(%1%2)").arg(code).arg(rebuild ? ",rebuild" : "");
    }
    // Reads are not recorded, only changes are.
    QString GlobalValue(int i) const override { return Globals.value(i); }
    void SetGlobalValue(int i, const QString& v) override {
        Globals[i] = v;
        Calls << QStringLiteral("G%1=%2").arg(i).arg(v);
    }
    // Handed out by reference, so a command that goes back really shortens History.
    QStringList& StepHistory() override { return History; }
    // A fixed time keeps the expected SetMData(3,...) text constant.
    QString NowText() const override { return "16.12.2026 09:00"; }
};

} // namespace

// Qt Test runs each private slot as a test and takes its rows from the slot of the same name
// ending in _data; scrollPositions has no table and checks one sequence of steps.
class TestNavigation : public QObject {
    Q_OBJECT
private slots:
    void maskCommands_data();
    void maskCommands();
    void history_data();
    void history();
    void scrollPositions();
    void scale_data();
    void scale();
    void windowFit_data();
    void windowFit();
};

// The first six columns are the state before the command, the last three what it must leave
// behind: both masks and the calls made on the host.
void TestNavigation::maskCommands_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("previous");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("orderAfterStart");
    QTest::addColumn<QString>("global33");
    QTest::addColumn<QStringList>("history");
    QTest::addColumn<int>("maskAfter");
    QTest::addColumn<int>("previousAfter");
    QTest::addColumn<QStringList>("calls");
    const QString gone = "Info:Diese Funktion ist in der vorliegenden Programmversion nicht mehr verfügbar!";
    const QString wait = "Info:Bitte warten...";
    // The mask the user came from, 100, is kept in global 33 before the order starts. Order 17 is
    // then open, so the mask becomes 200.
    QTest::newRow("51 opens order") << 51 << 100 << "17" << 17 << "" << QStringList{} << 200 << 100
                                    << QStringList{"G33=100", "StartMOrder(17)"};
    // A value that is no number counts as order 0. With no order open after the start, the mask
    // falls back to the previous one, 120.
    QTest::newRow("51 no order stays") << 51 << 120 << "x" << 0 << "" << QStringList{} << 120 << 120
                                       << QStringList{"G33=100", "StartMOrder(0)"};
    // Global 33 holds 120, so that is where the user returns, and 52 itself becomes the previous
    // mask. The data must be written before the order is finished and left.
    QTest::newRow("52 finishes with time")
        << 52 << 260 << "" << 0 << "120" << QStringList{} << 120 << 52
        << QStringList{"SetMData(3,16.12.2026 09:00)", "SetMData(1,5)", "FinishMOrder(9,1)", "LeaveOrder"};
    // With global 33 empty the return goes to mask 100. Unlike 52, this command writes no data
    // first.
    QTest::newRow("53 finishes default 100")
        << 53 << 260 << "" << 0 << "" << QStringList{} << 100 << 53 << QStringList{"FinishMOrder(9,1)", "LeaveOrder"};
    QTest::newRow("54 employee") << 54 << 140 << "12" << 0 << "" << QStringList{} << 0 << 140
                                 << QStringList{"SetEmployee(12)"};
    // An empty value falls back to the host's current employee, 4.
    QTest::newRow("54 keeps employee") << 54 << 140 << "" << 0 << "" << QStringList{} << 0 << 140
                                       << QStringList{"SetEmployee(4)"};
    QTest::newRow("55 change db") << 55 << 0 << "" << 0 << "" << QStringList{} << -1 << 0
                                  << QStringList{"ChangeDB(-1)"};
    QTest::newRow("56 gone") << 56 << 0 << "" << 0 << "" << QStringList{} << 0 << 0 << QStringList{gone};
    QTest::newRow("65 gone") << 65 << 0 << "" << 0 << "" << QStringList{} << 0 << 0 << QStringList{gone};
    // The mask returns to the previous one, 140, so the screen stays while the task runs.
    QTest::newRow("57 transfer stays") << 57 << 140 << "" << 0 << "" << QStringList{} << 140 << 140
                                       << QStringList{wait, "ExecuteTask(100,rebuild)"};
    QTest::newRow("58 services") << 58 << 280 << "" << 0 << "" << QStringList{} << 290 << 280
                                 << QStringList{"SetServices"};
    QTest::newRow("59 repair") << 59 << 0 << "" << 0 << "" << QStringList{} << -1 << 0
                               << QStringList{"DataSave", "RepairDB"};
    QTest::newRow("61 mail") << 61 << 0 << "" << 0 << "" << QStringList{} << 0 << 0
                             << QStringList{wait, "ExecuteTask(201)"};
    // Saving comes before the change of database, and the task is started last.
    QTest::newRow("63 mail and change") << 63 << 0 << "" << 0 << "" << QStringList{} << -1 << 0
                                        << QStringList{wait, "DataSave", "ChangeDB(-1)", "ExecuteTask(201)"};
    // The last entry, 140, is taken off as the new previous mask, while the old previous one, 150,
    // becomes the mask to show.
    QTest::newRow("89 pops history") << 89 << 150 << "" << 0 << "" << QStringList{"130", "140"} << 150 << 140
                                     << QStringList{};
    QTest::newRow("89 empty history") << 89 << 150 << "" << 0 << "" << QStringList{} << 150 << 0 << QStringList{};
    // An ordinary mask leaves both values alone and makes no call.
    QTest::newRow("140 no command") << 140 << 130 << "" << 0 << "" << QStringList{} << 140 << 130 << QStringList{};
}

void TestNavigation::maskCommands() {
    QFETCH(int, mask);
    QFETCH(int, previous);
    QFETCH(QString, value);
    QFETCH(int, orderAfterStart);
    QFETCH(QString, global33);
    QFETCH(QStringList, history);
    QFETCH(int, maskAfter);
    QFETCH(int, previousAfter);
    QFETCH(QStringList, calls);
    TRecordingHost host;
    // Only the finishing commands start with an open order; its number 9 shows up in the expected
    // FinishMOrder calls.
    host.Order = mask == 52 || mask == 53 ? 9 : 0;
    host.OrderAfterStart = orderAfterStart;
    host.Globals[33] = global33;
    host.History = history;
    // ExecMaskCommand changes mask in place, and the order in which the arguments of QCOMPARE are
    // evaluated is not fixed, so IsCommandMask needs a copy.
    const int original = mask;
    QCOMPARE(ExecMaskCommand(host, mask, previous, value), IsCommandMask(original));
    QCOMPARE(mask, maskAfter);
    QCOMPARE(previous, previousAfter);
    QCOMPARE(host.Calls, calls);
}

void TestNavigation::history_data() {
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("previous");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("order screen appended") << QStringList{"130"} << 140 << QStringList{"130", "140"};
    QTest::newRow("130 appended") << QStringList{} << 130 << QStringList{"130"};
    QTest::newRow("100 restarts") << QStringList{"130", "140"} << 100 << QStringList{"100"};
    // 110 is stored as 100, so both begin the history with the same entry.
    QTest::newRow("110 restarts") << QStringList{"150"} << 110 << QStringList{"100"};
    QTest::newRow("start screen empties") << QStringList{"130"} << 0 << QStringList{};
    QTest::newRow("120 empties") << QStringList{"130"} << 120 << QStringList{};
    QTest::newRow("129 empties") << QStringList{"130"} << 129 << QStringList{};
}

void TestNavigation::history() {
    QFETCH(QStringList, before);
    QFETCH(int, previous);
    QFETCH(QStringList, after);
    UpdateHistory(before, previous);
    QCOMPARE(before, after);
    // Each pop removes the last entry even if it is no number: "x" gives 0, then 130 comes out,
    // and the empty list gives 0 again.
    QStringList h{"130", "x"};
    QCOMPARE(PopHistory(h), 0);
    QCOMPARE(PopHistory(h), 130);
    QCOMPARE(PopHistory(h), 0);
}

void TestNavigation::scrollPositions() {
    QStringList list;
    RememberScrollPos(list, 140, 0);
    QVERIFY(list.isEmpty()); // a new line only for an offset above 0
    RememberScrollPos(list, 140, 300);
    // 14 is the beginning of 140, so the lookups below show that a mask must match the whole key;
    // 1, which has no line, gives 0.
    RememberScrollPos(list, 14, 20);
    QCOMPARE(list, (QStringList{"140=300", "14=20"}));
    RememberScrollPos(list, 140, 0); // an existing line takes any offset
    QCOMPARE(RememberedScrollPos(list, 140), 0);
    QCOMPARE(RememberedScrollPos(list, 14), 20);
    QCOMPARE(RememberedScrollPos(list, 1), 0);
}

// The stored value counts tenths: "13" means 1.3. Results stay between 1.0 and 2.5, so "30" (3.0)
// is cut to 2.5 and "5" (0.5) is raised to 1.0.
void TestNavigation::scale_data() {
    QTest::addColumn<QString>("sys125");
    QTest::addColumn<double>("scale");
    QTest::newRow("zero") << "0" << 1.0;
    QTest::newRow("missing") << "" << 1.0;
    QTest::newRow("clamped") << "30" << 2.5;
    QTest::newRow("below one") << "5" << 1.0;
    QTest::newRow("thirteen") << "13" << 1.3;
}

void TestNavigation::scale() {
    QFETCH(QString, sys125);
    QFETCH(double, scale);
    QCOMPARE(ScaleFromSysValue(sys125), scale);
    // Rounded to tenths in storage and announcement, even after float steps.
    double s = 1.0;
    // Adding 0.1 as a float leaves a small error; rounding after each step keeps it from growing,
    // so three steps give exactly 13 tenths.
    for (int i = 0; i < 3; ++i)
        s = RoundScale(static_cast<float>(s) + 0.1f);
    QCOMPARE(ScaleSysValue(s), QString("13"));
    QCOMPARE(ScalePercent(s), 130);
    QCOMPARE(ScaleSysValue(1.0), QString("10"));
}

void TestNavigation::windowFit_data() {
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::addColumn<QRect>("geometry");
    // The window is centred and halves are dropped: (1280 - 361) / 2 gives 459 and (1024 - 615) /
    // 2 gives 204.
    QTest::newRow("fits") << 1.0 << 1280 << 1024 << QRect(459, 204, 361, 615);
    // At 1.5 the window would be over 900 high, so it takes the full 768 from the top edge and its
    // width shrinks along to 450.
    QTest::newRow("too high") << 1.5 << 1366 << 768 << QRect(458, 0, 450, 768);
    // The screen has room for 3.0, yet the size stops at about 2.5 times 361 by 615.
    QTest::newRow("clamped high") << 3.0 << 4000 << 4000 << QRect(1549, 1231, 901, 1537);
}

void TestNavigation::windowFit() {
    QFETCH(double, scale);
    QFETCH(int, sw);
    QFETCH(int, sh);
    QFETCH(QRect, geometry);
    QCOMPARE(FitWindow(scale, sw, sh).Geometry, geometry);
}

// These tests need no window system, so the main function without a GUI application is enough.
QTEST_GUILESS_MAIN(TestNavigation)
#include "tst_navigation.moc"
