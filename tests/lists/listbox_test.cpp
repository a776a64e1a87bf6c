// The list box object: generated items from values and rows, preselection,
// colours, search box, progress during long fills, NoClearItems, the collected
// value and the service list.
#include "listtestenv.h"

#include "controls/listitemobject.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/widgettags.h"

#include <QLineEdit>
#include <QTest>

namespace {

// Holds copies of what an item carries, so the entries stay usable after the list has been cleared
// or filled again.
struct TItemInfo {
    int Tag;
    QString Value;
    QString Label;
};

// Reads the items from top to bottom. The three helpers below each pick one field from this, so a
// test can compare a whole list at once and see the order as well.
QList<TItemInfo> Items(TListBoxObject* list) {
    QList<TItemInfo> out;
    for (int i = 0; i < list->ListBox->Count(); ++i) {
        auto* item = qobject_cast<TTextListBoxItem*>(list->ListBox->Item(i));
        out.append({WidgetTag(item), item->ItemValue, item ? item->ClientLabel->text() : QString()});
    }
    return out;
}

// The tags are turned into text to compare directly with the expected string lists.
QStringList Tags(TListBoxObject* list) {
    QStringList t;
    for (const auto& i : Items(list))
        t << QString::number(i.Tag);
    return t;
}
// Values and tags differ when a key is no number: for "x=y" as second entry the tag is 2 and the
// value "x".
QStringList ItemValues(TListBoxObject* list) {
    QStringList t;
    for (const auto& i : Items(list))
        t << i.Value;
    return t;
}
QStringList Labels(TListBoxObject* list) {
    QStringList t;
    for (const auto& i : Items(list))
        t << i.Label;
    return t;
}

} // namespace

// TListsEnv::List creates a list already filled from its Values. Tests that fill again do it by
// hand in a fixed order: SetParams where the parameters change, then SetValue, then
// SetControlProperties, after which the new items are there. Items are addressed by tag in
// SelectItem and by position from 0 in ItemIndex, so tag "2" of a plain list is index 1. Stored
// data and system values have to be set before the list is created, because preselection and item
// looks are settled during the fill.
class ListBoxTest : public QObject {
    Q_OBJECT
private slots:
    void generatedItems_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QStringList>("itemValues");
        QTest::addColumn<QStringList>("labels");
        // Entries without a key are numbered from 1 for their tags, and their text serves as value
        // and label alike.
        QTest::newRow("plain") << "A|B|C" << QStringList{"1", "2", "3"} << QStringList{"A", "B", "C"}
                               << QStringList{"A", "B", "C"};
        QTest::newRow("keyed") << "17=Müller|18=Meier" << QStringList{"17", "18"} << QStringList{"17", "18"}
                               << QStringList{"Müller", "Meier"};
        // A key that is no number cannot become a tag, so the position takes its place: "x=y" is
        // the second entry and gets tag 2, while its value stays "x".
        QTest::newRow("key not numeric") << "1=a|x=y" << QStringList{"1", "2"} << QStringList{"1", "x"}
                                         << QStringList{"a", "y"};
        // An ampersand can mark a shortcut in Qt texts. The label must hold it exactly once,
        // neither doubled nor dropped.
        QTest::newRow("ampersand shown once")
            << "5=A & B" << QStringList{"5"} << QStringList{"5"} << QStringList{"A & B"};
    }
    void generatedItems() {
        QFETCH(QString, values);
        QFETCH(QStringList, tags);
        QFETCH(QStringList, itemValues);
        QFETCH(QStringList, labels);
        TListsEnv env;
        TListBoxObject* list = env.List({"Values=" + values});
        QCOMPARE(Tags(list), tags);
        QCOMPARE(ItemValues(list), itemValues);
        QCOMPARE(Labels(list), labels);
        // Filling alone selects nothing. An index of -1 means no selection.
        QCOMPARE(list->ListBox->ItemIndex(), -1);
    }

    void alternatingAndSelectedColours() {
        TListsEnv env;
        // Colours can be given as three parts or as one number. 32768 is 128 times 256, which sets
        // the middle byte, and so gives the green 0, 128, 0 expected below.
        TListBoxObject* list =
            env.List({"Values=A|B|C", "ItemColor1=255,0,0", "ItemColor2=0,0,255", "SelectedItemColor=32768"});
        auto* l = list->ListBox;
        // The alternation starts with ItemColor2: indexes 0 and 2 get blue, index 1 gets the red
        // of ItemColor1.
        QCOMPARE(l->Item(0)->BackgroundColor(), QColor(0, 0, 255));
        QCOMPARE(l->Item(1)->BackgroundColor(), QColor(255, 0, 0));
        QCOMPARE(l->Item(2)->BackgroundColor(), QColor(0, 0, 255));
        list->SelectItem("2");
        QCOMPARE(l->ItemIndex(), 1);
        QCOMPARE(l->Item(1)->BackgroundColor(), QColor(0, 128, 0));
        list->SelectItem("3");
        // When the selection moves on, the item left behind gets its alternating colour back, here
        // the red of index 1.
        QCOMPARE(l->Item(1)->BackgroundColor(), QColor(255, 0, 0));
        list->SelectItem("99"); // no such tag: nothing changes
        QCOMPARE(l->ItemIndex(), 2);
        // The default, as this list has no GroupInfoColor parameter.
        QCOMPARE(list->GroupInfoColor(), QColor(240, 255, 255));
    }

    void preselection_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("selectedIndex");
        QTest::addColumn<int>("index");
        QTest::newRow("stored key") << "17=Müller|18=Meier"
                                    << "18"
                                    << "" << 1;
        // The stored 17 selects index 0, although SelectedIndex asks for 1.
        QTest::newRow("stored key wins over SelectedIndex") << "17=Müller|18=Meier"
                                                            << "17"
                                                            << "1" << 0;
        // As soon as something is stored, SelectedIndex no longer counts, even if the stored value
        // fits no entry. A value that has dropped out of the list must not turn into another
        // choice.
        QTest::newRow("no match, SelectedIndex ignored") << "17=Müller|18=Meier"
                                                         << "19"
                                                         << "1" << -1;
        QTest::newRow("plain list by value") << "Rot|Grün|Blau"
                                             << "Blau"
                                             << "" << 2;
        // SelectedIndex counts from 0, so 1 selects "B".
        QTest::newRow("SelectedIndex") << "A|B|C"
                                       << ""
                                       << "1" << 1;
        // Three entries have the indexes 0 to 2, so 3 is out of range and selects nothing.
        QTest::newRow("SelectedIndex past the end") << "A|B|C"
                                                    << ""
                                                    << "3" << -1;
    }
    void preselection() {
        QFETCH(QString, values);
        QFETCH(QString, stored);
        QFETCH(QString, selectedIndex);
        QFETCH(int, index);
        TListsEnv env;
        if (!stored.isEmpty())
            QVERIFY(env.App->SetMData(40, stored));
        QStringList params{"Values=" + values};
        if (!selectedIndex.isEmpty())
            params << "SelectedIndex=" + selectedIndex;
        // The 40 links the list to the value stored above.
        TListBoxObject* list = env.List(params, 40);
        QCOMPARE(list->ListBox->ItemIndex(), index);
    }

    void searchBoxOnlyAboveThreeLines_data() {
        QTest::addColumn<QString>("values");
        QTest::addColumn<bool>("shown");
        // Three and four entries are the two sides of the limit.
        QTest::newRow("three") << "A|B|C" << false;
        QTest::newRow("four") << "A|B|C|D" << true;
    }
    void searchBoxOnlyAboveThreeLines() {
        QFETCH(QString, values);
        QFETCH(bool, shown);
        TListsEnv env;
        TListBoxObject* list = env.List({"Values=" + values, "SearchBox=1"});
        // SearchBox=1 creates the box in any case, and the number of lines decides whether it is
        // visible.
        QVERIFY(list->ListBox->SearchBox());
        QCOMPARE(list->ListBox->SearchBox()->isVisibleTo(list->ListBox), shown);
        if (shown) {
            // A small "c" has to leave just the entry "C" visible, so the search ignores case. The
            // other entries are hidden but stay in the list.
            list->ListBox->SearchBox()->setText("c");
            int visible = 0;
            for (int i = 0; i < list->ListBox->Count(); ++i)
                visible += list->ListBox->Item(i)->isVisibleTo(list->ListBox) ? 1 : 0;
            QCOMPARE(visible, 1);
        }
        list->HideIfPossible();
        QVERIFY(!list->ListBox->SearchBox()->isVisibleTo(list->ListBox));
    }

    void progressCallback_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("calls");
        // Mode 0 gives a single call at the start, however long the list is.
        QTest::newRow("ProgressProc 0, 50 lines") << 50 << "0" << QStringList{"1/0"};
        // After the call at the start there is one for every tenth line by index: 0, 10 and 20 for
        // 25 lines. That is why "1/0" appears twice.
        QTest::newRow("ProgressProc 1, 25 lines") << 25 << "1" << QStringList{"1/0", "1/0", "1/10", "1/20"};
        // A short list gets the starting call alone, without reports by line.
        QTest::newRow("ProgressProc 1, 5 lines") << 5 << "1" << QStringList{"1/0"};
    }
    void progressCallback() {
        QFETCH(int, count);
        QFETCH(QString, mode);
        QFETCH(QStringList, calls);
        TListsEnv env;
        QStringList lines;
        for (int i = 1; i <= count; ++i)
            lines << QString::number(i);
        // BuildAs already fills the list once, before a callback can be attached. The test
        // therefore clears it and fills it again, so the recorded calls all belong to the second
        // fill.
        auto* list = env.BuildAs<TListBoxObject>(2900, {"Values=" + lines.join('|'), "ProgressProc=" + mode});
        list->ClearItems();
        QStringList seen;
        list->OnProgressProc = [&](int m, int i) { seen << QString("%1/%2").arg(m).arg(i); };
        list->SetValue(0);
        list->SetControlProperties(nullptr, QString());
        QCOMPARE(seen, calls);
        QCOMPARE(list->ListBox->Count(), count);
        if (mode == "0")
            QVERIFY(!list->OnProgressProc); // unset until the engine sets it again
    }

    void fillStopsWhenTheScreenChanges() {
        TListsEnv env;
        QStringList lines;
        for (int i = 1; i <= 40; ++i)
            lines << QString::number(i);
        env.App->Mask = 130;
        // Built on screen 130 with one entry first, so that the callback can be attached before
        // the long fill.
        auto* list = env.BuildAs<TListBoxObject>(2900, {"Values=17", "ProgressProc=1", "SelectedIndex=0"});
        list->ClearItems();
        list->SetParams(QStringList{"Values=" + lines.join('|'), "ProgressProc=1", "SelectedIndex=0"});
        // Changes the current screen from inside the fill, at the report for index 10, while 29 of
        // the 40 lines are still to come.
        list->OnProgressProc = [&](int, int index) {
            if (index == 10)
                env.App->Mask = 140; // the user went to another screen meanwhile
        };
        list->SetValue(0);
        list->SetControlProperties(nullptr, QString());
        // The item at index 10 is still added, which makes 11, and then the fill ends because Mask
        // is no longer 130.
        QCOMPARE(list->ListBox->Count(), 11);
        // SelectedIndex=0 would have selected the first item after a complete fill.
        QCOMPARE(list->ListBox->ItemIndex(), -1); // no selection step after an interrupted fill
    }

    void rowsGiveTheLook() {
        TImportFixture fx;
        const QList<QStringList> rows{{"1", "Wasser", "Sanitär", "0", "Kaltwasser"},
                                      {"2", "Gas", "Sanitär", "1", ""},
                                      {"3", "Strom", "Elektro", "", "230 V"}};
        for (const auto& r : rows)
            fx.AddRow("MAppValue", {{"Class", "900"},
                                    {"Value", r[0]},
                                    {"Name0", r[1]},
                                    {"Data1", r[2]},
                                    {"Data2", r[3]},
                                    {"Data3", r[4]}});
        TListsEnv env(fx);
        // The column names decide what a column does: GroupInfo, Selectable, DetailText and
        // FontColor set the look, while the first two columns give key and label. The constant
        // '255,0,0' gives all rows the same font colour. ItemType=1 makes them click items.
        TListBoxObject* list =
            env.List({"Values=SQL1:SELECT Value, Name0, Data1 AS GroupInfo, Data2 AS Selectable, Data3 AS DetailText, "
                      "'255,0,0' AS FontColor FROM MAppValue WHERE Class=900 ORDER BY Value",
                      "ItemType=1", "GroupInfoColor=0,0,128"});
        QCOMPARE(Labels(list), (QStringList{"Wasser", "Gas", "Strom"}));
        QCOMPARE(Tags(list), (QStringList{"1", "2", "3"}));
        auto item = [&](int i) { return qobject_cast<TClickListBoxItem*>(list->ListBox->Item(i)); };
        // Group headers only where the group text changes.
        QVERIFY(item(0)->TopLabel);
        QCOMPARE(item(0)->TopLabel->text(), QString("Sanitär"));
        QCOMPARE(item(0)->TopArea->height(), 30);
        // "Gas" is in the same group as "Wasser" above it. Either no header is created or its area
        // has no height, and both count as no header.
        QVERIFY(!item(1)->TopLabel || item(1)->TopArea->height() == 0);
        QCOMPARE(item(2)->TopLabel->text(), QString("Elektro"));
        QCOMPARE(item(0)->TopLabel->palette().color(QPalette::WindowText), QColor(0, 0, 128));
        // Selectable column: "0" not, "1" yes, empty keeps the default.
        QCOMPARE(item(0)->Selectable, false);
        QCOMPARE(item(1)->Selectable, true);
        QCOMPARE(item(2)->Selectable, true);
        QCOMPARE(item(0)->BottomLabel->text(), QString("Kaltwasser"));
        QCOMPARE(item(0)->ClientLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        // Click items run the next-screen action with the item's tag and the list as object.
        QVERIFY(item(1)->ListBoxModus);
        // Tag 2 is the key of the "Gas" row. The button carries tag and list itself, so its action
        // can find both without the item.
        QCOMPARE(WidgetTag(item(1)->RightButton), 2);
        QCOMPARE(WidgetTagObject(item(1)->RightButton), static_cast<QObject*>(list));
    }

    void imageListWithoutImageColumnShowsNothing() {
        TImportFixture fx;
        fx.AddRow("MAppValue", {{"Class", "901"}, {"Value", "1"}, {"Name0", "a.jpg"}, {"Data1", "x"}});
        TListsEnv env(fx);
        // ItemType=4 makes image items. The query gives an ImageLabel but no image column, so the
        // item is created and counted, yet stays hidden.
        TListBoxObject* list = env.List(
            {"Values=SQL1:SELECT Value, Name0, Data1 AS ImageLabel FROM MAppValue WHERE Class=901", "ItemType=4"});
        QCOMPARE(list->ListBox->Count(), 1);
        QVERIFY(!list->ListBox->Item(0)->isVisibleTo(list->ListBox));
    }

    void collectedValueIsTheSelectedItem() {
        TListsEnv env;
        // Next takes the collected value as the number of the next screen. Choosing 18 therefore
        // both stores "18|Meier|||" and sets Mask to 18.
        TListBoxObject* list = env.List({"Values=17=Müller|Hans|18=Meier|Eva", "ItemType=1", "Next=#CValue1#"}, 41);
        list->CanExecute = true;
        bool ok = false;
        QCOMPARE(list->ExecControl(ok), QString()); // nothing selected: nothing but empty values
        list->SelectItem("18");
        QCOMPARE(list->GetValue(), QString("18"));
        QCOMPARE(list->ExecControl(ok), QString("18"));
        QVERIFY(ok);
        QCOMPARE(env.MData(41), QString("18|Meier|||"));
        QCOMPARE(env.App->Mask.load(), 18);
    }

    void radioAndCheckListsCollect_data() {
        QTest::addColumn<int>("itemType");
        QTest::addColumn<QString>("stored");
        QTest::newRow("radio list: the checked item") << 2 << "2|B|||";
        // Several boxes can be ticked, so a check list has no single value to collect. It stores a
        // row of empty parts even though one box is ticked.
        QTest::newRow("check list: nothing") << 3 << "||||";
    }
    void radioAndCheckListsCollect() {
        QFETCH(int, itemType);
        QFETCH(QString, stored);
        TListsEnv env;
        TListBoxObject* list = env.List({"Values=1=A|2=B", QString("ItemType=%1").arg(itemType)}, 42);
        // The cast tells the two kinds apart: it succeeds for ItemType 2, and otherwise the item
        // is a check item. In both cases the second entry is clicked.
        if (auto* radio = qobject_cast<TRadioListBoxItem*>(list->ListBox->Item(1)))
            radio->RBClick();
        else
            qobject_cast<TCheckListBoxItem*>(list->ListBox->Item(1))->CBClick();
        list->CanExecute = true;
        bool ok = false;
        list->ExecControl(ok);
        QCOMPARE(env.MData(42), stored);
    }

    void noClearItemsKeepsItemsThroughHide() {
        TListsEnv env;
        TListBoxObject* list = env.List({"Values=A|B", "NoClearItems=1"});
        // Adds a separately built item to the two generated ones, which makes three. Both kinds
        // have to survive HideIfPossible.
        env.Build(3000, {"Text=Hinweis"}, 0, list);
        QCOMPARE(list->ListBox->Count(), 3);
        list->HideIfPossible();
        QCOMPARE(list->ListBox->Count(), 3);
        QVERIFY(list->FindItemObject("3000"));
        // The new parameters no longer contain NoClearItems, but a fill does not clear by itself,
        // so "C" joins the three kept items.
        list->SetParams(QStringList{"Values=C"});
        list->SetValue(0);
        list->SetControlProperties(nullptr, QString());
        QCOMPARE(list->ListBox->Count(), 4); // a later fill adds after the kept items
        list->Hide();                        // Hide always clears
        QCOMPARE(list->ListBox->Count(), 0);
        // Hide also has to drop the item objects, among them the one for 3000, and not just the
        // visible lines.
        QVERIFY(list->ItemControlObjects.isEmpty());
    }

    void serviceListStoresTickedQuantities() {
        TImportFixture fx;
        const QList<QStringList> rows{{"501", "Anfahrt", "1"}, {"502", "Arbeitszeit", "0,5"}, {"503", "Material", "2"}};
        for (const auto& r : rows)
            fx.AddRow("MAppValue", {{"Class", "902"}, {"Value", r[0]}, {"Name0", r[1]}, {"Data1", r[2]}});
        TListsEnv env(fx);
        env.App->SetSysValue(119, "1");
        // The DefaultEditValue and EditKeyboardType columns give the check items a quantity field,
        // which starts with the value from the row. A memo for remarks is there as well.
        TListBoxObject* list = env.List({"Values=SQL1:SELECT Value, Name0, Data1 AS DefaultEditValue, 'N' AS "
                                         "EditKeyboardType FROM MAppValue WHERE Class=902 ORDER BY Value",
                                         "ItemType=3"});
        auto check = [&](int i) { return qobject_cast<TCheckListBoxItem*>(list->ListBox->Item(i)); };
        QVERIFY(check(0)->Edit && check(0)->Memo);
        QCOMPARE(check(0)->Edit->KeyboardType(), TKeyboardType::PhonePad); // "N" kept with SysData 119 = 1
        // The first two services are ticked and the third is left alone, so 503 must be missing
        // from the queue.
        check(0)->CBClick();
        check(1)->CBClick();
        check(1)->Memo->SetText("zwei Stunden");
        // The field shows the quantity as it came from the row, with its comma. The point appears
        // first in the stored text.
        QCOMPARE(check(1)->Edit->text(), QString("0,5"));
        env.App->SetServices(list);
        // A row consists of key, quantity and memo text, filled up to five parts. 501 has no
        // remark, so its third part is empty, and "0,5" for 502 is stored as "0.5".
        QCOMPARE(env.Queued(9), (QStringList{"501|1|||", "502|0.5|zwei Stunden||"}));
    }
};

// Hands out the test as a plain QObject, since its class is local to this source file. It has no
// parent and belongs to the caller.
QObject* NewListBoxTest() {
    return new ListBoxTest;
}

#include "listbox_test.moc"
