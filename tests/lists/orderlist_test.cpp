// The order list (mask 120) and the configuration list (mask 170) on a real
// main form: levels, headers, the switch, the back-to-top item, clicks and the
// start of an order; stored configurations and the switch between them.
#include "formenv.h"

#include "common/contrast.h"
#include "controls/controlrules.h"

#include "app/configlist.h"
#include "app/orderlist.h"
#include "core/mappobject.h"
#include "core/sendstate.h"
#include "data/mobiledb.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// One order as text for the MOrder table. Two fields have an empty form with its own meaning in
// OrderFixture: an empty Part is written as "NULL", and an empty PlTime leaves the column out of
// the row.
struct TOrder {
    int Id;
    QString Town, Part, Street, Status, PlTime;
};

// Builds an import with two SysData values, one list definition on mask 120 and the given orders.
// A non-empty listParams replaces the whole default list, so the back-to-top text and the switch
// texts disappear too unless the caller passes them again.
TImportFixture OrderFixture(const QList<TOrder>& orders, const QStringList& listParams = {}) {
    TImportFixture fx;
    fx.SetSysValue(1, "77");
    fx.SetSysValue(5, "4711");
    TDefinitionRow row;
    row.Mask = 120;
    row.Position = 10;
    row.CType = 2900;
    // From Q2 on, each query takes one %s more than the one before, filled with the values chosen
    // on the levels above. Q1 to Q3 give a name and a count, shown as "Dresden (4)". Q4 gives an
    // order: Id, caption, text colour and detail line.
    row.Params =
        listParams.isEmpty()
            ? QStringList{"Align=Client",
                          "Q1=SELECT LocationTown, COUNT(*) FROM MOrder GROUP BY 1 ORDER BY 1",
                          "Q2=SELECT LocationTown2, COUNT(*) FROM MOrder WHERE LocationTown='%s' AND LocationTown2 "
                          "IS NOT NULL GROUP BY 1 ORDER BY 1",
                          "Q3=SELECT LocationStreet, COUNT(*) FROM MOrder WHERE LocationTown='%s' AND "
                          "LocationTown2='%s' GROUP BY 1 ORDER BY 1",
                          "Q4=SELECT Id, Name, CASE WHEN Status1='2' THEN 32768 ELSE 0 END, OrderNr FROM MOrder "
                          "WHERE LocationTown='%s' AND LocationTown2='%s' AND LocationStreet='%s' ORDER BY Id",
                          "All=Alle Orte",
                          "F=Ansicht wählen",
                          "F0=Geplante",
                          "F1=Ungeplante"}
            : listParams;
    fx.AddDefinition(row);
    for (const TOrder& o : orders) {
        // Scenario comes back as the application number 300 when an order is started. The text
        // "NULL" has to reach the table as a real null, because Q2 filters with IS NOT NULL and
        // levelWithoutRowsIsDropped relies on order 6 failing that filter.
        TColumnValues c{{"Id", QString::number(o.Id)},
                        {"Name", QString("Auftrag %1").arg(o.Id)},
                        {"OrderNr", QString("A-%1").arg(o.Id)},
                        {"Scenario", "300"},
                        {"LocationTown", o.Town},
                        {"LocationTown2", o.Part.isEmpty() ? "NULL" : o.Part},
                        {"LocationStreet", o.Street},
                        {"Status1", o.Status}};
        // The tests that expect the switch at the top of the list have at least one order with a
        // PlTime; portalValuesAreTextNotCommands has none and expects no switch.
        if (!o.PlTime.isEmpty())
            c.append({"PlTime", o.PlTime});
        fx.AddRow("MOrder", c);
    }
    return fx;
}

// The expected counts come from these rows: Dresden 4, Freital 1, Pirna 1; within Dresden,
// Altstadt 3 and Neustadt 1. Altstadt also exists in Pirna, so a second level that lost its town
// filter would show 4 instead of 3. Changing a row changes the captions in several tests.
const QList<TOrder> kOrders{{1, "Dresden", "Altstadt", "Schloßstraße", "1", "2024-05-06 08:00:00"},
                            {2, "Dresden", "Altstadt", "Schloßstraße", "2", ""},
                            {3, "Dresden", "Altstadt", "Wilsdruffer Straße", "1", ""},
                            {4, "Dresden", "Neustadt", "Hauptstraße", "1", "2024-05-06 09:00:00"},
                            {5, "Pirna", "Altstadt", "Lange Straße", "1", ""},
                            {6, "Freital", "", "Dresdner Straße", "1", ""}};

// Starts the form and shows the order list as reached from the start screen.
void OpenOrderList(TFormEnv& env) {
    // The mask has to be set before the form is asked to build the screen, and the list may be
    // read only after Idle. A failed QVERIFY leaves just this helper; the calling test runs on,
    // already marked as failed.
    env.App()->Mask = 120;
    env.Form->SetFormByThread(0, false);
    QVERIFY(env.Idle());
}

// Returns false both for a missing button and for a form that does not come to rest, so callers
// wrap it in QVERIFY. Waiting here lets the next line read the rebuilt list.
bool Click(TFormEnv& env, const QString& caption) {
    QAbstractButton* b = env.Button(caption);
    if (!b)
        return false;
    b->click();
    return env.Idle();
}

// Takes the first item with this caption and skips entries that are not click items. Without a
// match it returns an invalid colour, which equals none of the expected ones, so a missing caption
// fails the comparison instead of crashing.
QColor CaptionColor(TFormEnv& env, const QString& caption) {
    for (int i = 0; i < env.List()->ListBox->Count(); ++i)
        if (TClickListBoxItem* item = env.ItemAt(i); item && item->ClientLabel->text() == caption)
            return FontColor(item->ClientLabel);
    return QColor();
}

// A null button or one of another class gives an empty string, since qobject_cast accepts null. A
// missing button thus shows up as a failed comparison.
QString Style(QAbstractButton* b) {
    auto* s = qobject_cast<TDefaultSpeedButton*>(b);
    return s ? s->StyleLookup() : QString();
}

} // namespace

// Each test builds its own TFormEnv, so choices made in one do not reach the next. GlobalValues
// 30, 31 and 32 hold the chosen town, part and street: a click on a group fills the next one, a
// click on a header clears those below it, and the list is then built again from whatever is left.
class OrderListTest : public QObject {
    Q_OBJECT
private slots:
    void threeLevelsDownToAnOrder() {
        TFormEnv env;
        env.Start(OrderFixture(kOrders));
        OpenOrderList(env);
        // With nothing chosen the switch stands first, followed by the groups in the order of Q1.
        // The switch shows the plain F text because GlobalValues 2 is still empty.
        QCOMPARE(env.Captions(), (QStringList{"Ansicht wählen", "Dresden (4)", "Freital (1)", "Pirna (1)"}));
        QCOMPARE(CaptionColor(env, "Dresden (4)"), QColor(161, 15, 44));
        QCOMPARE(CaptionColor(env, "Ansicht wählen"), QColor(30, 92, 57));
        QCOMPARE(Style(env.Button("Ansicht wählen")), QString("refreshtoolbutton"));
        QCOMPARE(Style(env.Button("Dresden (4)")), QString("arrowrighttoolbutton"));

        QVERIFY(Click(env, "Dresden (4)"));
        QCOMPARE(env.App()->GlobalValues.Get(30), QString("Dresden"));
        // Once a town is chosen, the back-to-top item takes the place of the switch. The chosen
        // town turns into a header without a count, and the groups of the next level follow.
        QCOMPARE(env.Captions(), (QStringList{"Alle Orte", "Dresden", "Altstadt (3)", "Neustadt (1)"}));
        QCOMPARE(CaptionColor(env, "Alle Orte"), QColor(139, 0, 0));
        QCOMPARE(CaptionColor(env, "Altstadt (3)"), QColor(153, 16, 102));
        QVERIFY(!env.Button("Dresden")->isVisibleTo(env.ItemAt(1))); // the deepest header has no command

        QVERIFY(Click(env, "Altstadt (3)"));
        // The headers pile up: with two values chosen, the groups start at index 3.
        QCOMPARE(env.Captions(),
                 (QStringList{"Alle Orte", "Dresden", "Altstadt", "Schloßstraße (2)", "Wilsdruffer Straße (1)"}));
        QCOMPARE(Style(env.Button("Dresden")), QString("arrowuptoolbutton"));
        QCOMPARE(CaptionColor(env, "Schloßstraße (2)"), QColor(130, 0, 186));

        QVERIFY(Click(env, "Schloßstraße (2)"));
        QCOMPARE(env.Captions(),
                 (QStringList{"Alle Orte", "Dresden", "Altstadt", "Schloßstraße", "Auftrag 1", "Auftrag 2"}));
        // Order 2 has Status1 "2", so Q4 returns 32768, which is 0x8000: green 128, red and blue
        // 0. The other orders get 0 from the ELSE branch.
        QCOMPARE(CaptionColor(env, "Auftrag 2"), QColor(0, 128, 0));
        // Indexes 0 to 3 are the back-to-top item and the three headers, so the first order is at
        // 4. Its bottom label shows the fourth column of Q4.
        TClickListBoxItem* order1 = env.ItemAt(4);
        QCOMPARE(order1->BottomLabel->text(), QString("A-1"));
        QCOMPARE(FontColor(order1->BottomLabel), QColor(0, 91, 91));
        QCOMPARE(order1->LeftArea->width(), 40);

        // The header of level 1 keeps level 1 and drops the others.
        QVERIFY(Click(env, "Dresden"));
        // The town has to survive the click, because Q2 needs it to list the parts again. A
        // leftover part or street would send the list straight back down.
        QCOMPARE(env.App()->GlobalValues.Get(30), QString("Dresden"));
        QVERIFY(env.App()->GlobalValues.Get(31).isEmpty() && env.App()->GlobalValues.Get(32).isEmpty());
        QCOMPARE(env.Captions(), (QStringList{"Alle Orte", "Dresden", "Altstadt (3)", "Neustadt (1)"}));

        // Neustadt has one street: it opens by itself down to the order.
        QVERIFY(Click(env, "Neustadt (1)"));
        // Only the part was clicked, yet the street is filled as well: Q3 returned a single group,
        // so the list chose it and went on to Q4.
        QCOMPARE(env.App()->GlobalValues.Get(32), QString("Hauptstraße"));
        QCOMPARE(env.Captions().last(), QString("Auftrag 4"));

        // Emptied here so that the comparison below sees just the step recorded by starting the
        // order, whatever the earlier clicks may have left.
        env.App()->StepHistory.clear();
        QVERIFY(Click(env, "Auftrag 4"));
        // The Id column of Q4 becomes the current order and its Scenario the application.
        // GlobalValues 33 and the step history both hold 120, the mask of the list just left.
        QCOMPARE(env.App()->MOrder.load(), 4);
        QCOMPARE(env.App()->Application.load(), 300);
        QCOMPARE(env.App()->Mask.load(), 200);
        QCOMPARE(env.App()->GlobalValues.Get(33), QString("120"));
        QCOMPARE(env.App()->StepHistory, QStringList{"120"});
    }

    // Each order with queued data says what still waits for the portal, or when the
    // portal confirmed the export that carried it.
    void ordersShowWhatWaits() {
        TFormEnv env;
        env.Start(OrderFixture(kOrders));
        TMAppObject* app = env.App();
        // SetMData files a value under the current order, so MOrder is set before each group of
        // calls. Order 2 goes first to make its value the first queued row, the one that
        // RecordExportSent marks below.
        app->MOrder = 2;
        QVERIFY(app->SetMData(10, "Zählerstand 1"));
        app->MOrder = 1;
        QVERIFY(app->SetMData(10, "Zählerstand 2"));
        QVERIFY(app->SetMData(1000, "Notiz"));
        // An entry whose value is a path in FotoPath counts as a file. Order 1 therefore waits
        // with two values, the reading and the note, and one file.
        QVERIFY(app->SetMData(50, app->FotoPath + "foto.jpg", "51.05,13.74"));
        app->MOrder = 0;
        {
            // The lock covers all direct work on the database and ends with this block, before the
            // list is opened and needs the data itself.
            std::lock_guard guard(*app->DB0);
            QVERIFY(app->DB0->EnsureConnected());
            QVERIFY(SendState::RecordExportSent(*app->DB0, 1)); // the first row (order 2's) went out
            // A fixed time makes the text predictable: 2099-01-02 14:05:00 must appear as
            // 02.01.2099 14:05. The statement has no WHERE, so it sets every recorded export.
            QVERIFY(app->DB0->ExecSQLStatement("UPDATE MSentExport SET Sent='2099-01-02 14:05:00'"));
            app->DB0->Disconnect();
        }
        OpenOrderList(env);
        QVERIFY(Click(env, "Dresden (4)"));
        QVERIFY(Click(env, "Altstadt (3)"));
        QVERIFY(Click(env, "Schloßstraße (2)"));
        // The waiting or confirmed state is a second line below the order number. Order 1 is at
        // index 4 and order 2 at index 5, after the four entries above them.
        QCOMPARE(env.ItemAt(4)->BottomLabel->text(), QString("A-1\n2 Werte, 1 Datei warten"));
        QCOMPARE(env.ItemAt(5)->BottomLabel->text(), QString("A-2\nbeim Portal angekommen 02.01.2099 14:05"));
        QVERIFY(Click(env, "Dresden"));
        QVERIFY(Click(env, "Altstadt (3)"));
        QVERIFY(Click(env, "Wilsdruffer Straße (1)"));
        QCOMPARE(env.ItemAt(4)->BottomLabel->text(), QString("A-3")); // nothing queued: nothing added
    }

    void topLevelWithOneGroup() {
        TFormEnv env;
        env.Start(OrderFixture({{1, "Pirna", "Altstadt", "Lange Straße", "1", "2024-05-06 08:00:00"},
                                {2, "Pirna", "Altstadt", "Lange Straße", "1", ""}}));
        OpenOrderList(env);
        // Opened by itself level after level; the switch stays offered, no back-to-top item.
        QCOMPARE(env.App()->GlobalValues.Get(38), QString("1"));
        // Compared with threeLevelsDownToAnOrder the first entry differs: with a single town there
        // is no other choice to go back to, so the switch keeps its place although three levels
        // are chosen.
        QCOMPARE(env.Captions(),
                 (QStringList{"Ansicht wählen", "Pirna", "Altstadt", "Lange Straße", "Auftrag 1", "Auftrag 2"}));
        QVERIFY(Click(env, "Ansicht wählen"));
        QCOMPARE(env.App()->GlobalValues.Get(2), QString()); // empty switch value: unchanged
        // The caption follows the value: empty shows F, "0" shows F0 and "1" shows F1. A click
        // turns "0" into "1", so "Geplante" becomes "Ungeplante". The list is opened again to be
        // built with the value set here.
        env.App()->GlobalValues.Set(2, "0");
        OpenOrderList(env);
        QCOMPARE(env.Captions().value(0), QString("Geplante"));
        QVERIFY(Click(env, "Geplante"));
        QCOMPARE(env.App()->GlobalValues.Get(2), QString("1"));
        QCOMPARE(env.Captions().value(0), QString("Ungeplante"));
    }

    void levelWithoutRowsIsDropped() {
        TFormEnv env;
        env.Start(OrderFixture(kOrders));
        // Set before the list opens, as if the town had been chosen earlier. The empty second
        // level has to clear the choice and show the top again; otherwise the user would face a
        // header with nothing below it.
        env.App()->GlobalValues.Set(30, "Freital"); // Q2 has no rows for Freital
        OpenOrderList(env);
        QVERIFY(env.App()->GlobalValues.Get(30).isEmpty());
        QCOMPARE(env.Captions(), (QStringList{"Ansicht wählen", "Dresden (4)", "Freital (1)", "Pirna (1)"}));
    }

    void portalValuesAreTextNotCommands() {
        TFormEnv env;
        env.Start(OrderFixture({{1, "#1 Nord", "Am Hang's", "Weg", "1", ""},
                                {2, ":7 Süd", "Tal", "Weg", "1", ""},
                                {3, ":7 Süd", "Tal", "Gasse", "1", ""}}));
        OpenOrderList(env);
        // No switch is expected here, as none of these orders has a PlTime. The names begin with
        // characters that could be mistaken for a command or an order number.
        QCOMPARE(env.Captions(), (QStringList{"#1 Nord (1)", ":7 Süd (2)"}));
        QVERIFY(Click(env, "#1 Nord (1)"));
        // A group value is chosen as it is (not taken as a header command), and
        // its apostrophe reaches the next query doubled.
        QCOMPARE(env.App()->GlobalValues.Get(30), QString("#1 Nord"));
        // The town has one part, which was chosen without a click. The stored value keeps its
        // single apostrophe; the doubling belongs to the SQL text, where a bare one would end the
        // string early.
        QCOMPARE(env.App()->GlobalValues.Get(31), QString("Am Hang's"));
        QCOMPARE(env.Captions().last(), QString("Auftrag 1"));
        QVERIFY(Click(env, "Alle Orte"));
        QVERIFY(Click(env, ":7 Süd (2)"));
        QCOMPARE(env.App()->MOrder.load(), 0); // no order was started
        QCOMPARE(env.App()->GlobalValues.Get(31), QString("Tal"));
        // The first three entries are the back-to-top item, the town and the part "Tal", which
        // opened by itself. The list stops there because two streets are left to choose from.
        QCOMPARE(env.Captions().mid(3), (QStringList{"Gasse (1)", "Weg (1)"}));
    }

    // The third column makes the rows orders instead of groups, and the two kinds have different
    // limits. For orders the box appears at 3 and not at 2; for groups it is there at 7 and not at
    // 5.
    void searchBox_data() {
        QTest::addColumn<QString>("q1");
        QTest::addColumn<bool>("shown");
        QTest::newRow("seven groups") << "SELECT Id, Name FROM MOrder ORDER BY Id LIMIT 7" << true;
        QTest::newRow("five groups") << "SELECT Id, Name FROM MOrder ORDER BY Id LIMIT 5" << false;
        QTest::newRow("three orders") << "SELECT Id, Name, 0 FROM MOrder ORDER BY Id LIMIT 3" << true;
        QTest::newRow("two orders") << "SELECT Id, Name, 0 FROM MOrder ORDER BY Id LIMIT 2" << false;
    }
    void searchBox() {
        QFETCH(QString, q1);
        QFETCH(bool, shown);
        QList<TOrder> orders;
        // Eight orders exceed the largest LIMIT of 7, so the query alone sets how many rows the
        // list gets.
        for (int i = 1; i <= 8; ++i)
            orders.append({i, "Dresden", "Altstadt", "Weg", "1", ""});
        TFormEnv env;
        env.Start(OrderFixture(orders, {"Align=Client", "Q1=" + q1}));
        OpenOrderList(env);
        QLineEdit* box = env.List()->ListBox->SearchBox();
        // A box that was never created counts as not shown. isVisibleTo asks about the box
        // relative to the list, so the result does not depend on whether the window is on screen.
        QCOMPARE(box && box->isVisibleTo(env.List()->ListBox), shown);
    }

    // Every text colour of the list reads on every item colour it can stand on.
    void levelColours_data() {
        QTest::addColumn<int>("color");
        for (int level : {1, 2, 3, 4, 8, 9})
            QTest::addRow("level %d", level) << OrderList::GetLevelColor(level);
        QTest::newRow("detail line") << OrderList::DetailColor();
        QTest::newRow("done order (demo)") << 24320;
    }
    void levelColours() {
        QFETCH(int, color);
        const quint32 text = GetColor(QString::number(color));
        // All four backgrounds must pass. For dark text the darkest one decides, here 0xFF87CEFA;
        // a new level colour that reads well on white can still fail there.
        for (quint32 bg : {0xFFFFFFFFu, 0xFFD3D3D3u, 0xFF87CEFAu, 0xFFF0FFFFu})
            QVERIFY2(ContrastRatio(text, bg) >= kMinTextContrast,
                     qPrintable(QString("%1 on %2: %3:1").arg(text, 0, 16).arg(bg, 0, 16).arg(ContrastRatio(text, bg))));
        // Level 4 is the order level. Its 0 is the same value that Q4 gives for an order whose
        // Status1 is not "2".
        QCOMPARE(OrderList::GetLevelColor(4), 0);
    }

    // ---------------------------------------------------------------- configurations
    void configurationListAndSwitch() {
        TFormEnv env;
        TImportFixture fx;
        fx.SetSysValue(1, "77");
        fx.SetSysValue(5, "4711");
        // SysData 4 becomes the caption of the stored configuration, SysData 7 the number its
        // button carries as tag string. The switch needs that number.
        fx.SetSysValue(4, "Demo Nord");
        fx.SetSysValue(7, "31");
        TDefinitionRow row;
        row.Mask = 170;
        row.CType = 2900;
        row.Params = {"Align=Client"};
        fx.AddDefinition(row);
        env.Start(fx);
        QCOMPARE(env.App()->ChangeDB(-1), 3); // stored; the device starts afresh
        env.App()->Mask = 170;
        env.Form->SetFormByThread(0, false);
        QVERIFY(env.Idle());
        QCOMPARE(env.Captions(), QStringList{"Demo Nord"});
        QAbstractButton* button = env.Button("Demo Nord");
        QCOMPARE(WidgetTagString(button), QString("31"));

        // The flag is set only around the click, so the refusal has to be decided inside the click
        // itself. The message may come later, hence the wait before the texts are read.
        env.App()->TransferWorking = true;
        button->click();
        env.App()->TransferWorking = false;
        QVERIFY(env.Idle());
        QVERIFY(env.Host.Texts().contains("Bitte warten Sie, bis der laufende Datentransfer abgeschlossen ist!"));

        // TryBeginCommand takes the single command slot. The click must neither start a switch nor
        // release the slot, which is why CommandRunning has to be true afterwards. Without
        // EndCommand the next click would be refused too.
        QVERIFY(ConfigList::TryBeginCommand()); // another command is running: a tap starts nothing
        button->click();
        QVERIFY(ConfigList::CommandRunning());
        ConfigList::EndCommand();

        button->click(); // now the switch runs and the program restarts on it
        QVERIFY(env.Idle());
        // ChangeDB(-1) had left the device without this configuration, so the name can be read
        // here only because the stored one is active again.
        QCOMPARE(env.App()->GetSysValue(4), QString("Demo Nord"));
    }

    void configurationItemWithoutNumber() {
        // The button belongs to no list and is handed to ExecForm170 directly. Its tag "x" is not
        // a number, so the command must end with a message and give the command slot back; a slot
        // kept here would block later taps.
        TFormEnv env;
        env.Start(OrderFixture(kOrders));
        QPushButton b;
        SetWidgetTagString(&b, "x");
        ConfigList::ExecForm170(*env.Form, &b);
        QVERIFY(env.Idle());
        QVERIFY(!ConfigList::CommandRunning());
        QVERIFY(env.Host.Texts().contains("Befehl nicht verfügbar!"));
    }
};

// Kept outside the unnamed namespace because main.cpp declares it and passes its address to
// RunTestClasses. main.cpp does so only when TAMBER_LISTS_WITH_APP is defined.
QObject* NewOrderListTest() {
    return new OrderListTest;
}

#include "orderlist_test.moc"
