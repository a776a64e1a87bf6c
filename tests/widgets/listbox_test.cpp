// The list box and the text and click items: colours, selection, heights, moving, actions, search.
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/widgettags.h"
#include "widgettests.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>

// Fills a list box with text and click items in a shown window, then taps, moves, filters and
// clears them and checks selection, painted colours and positions. Every test gets a fresh window
// and list from init, and AddText builds most of the text items. Actions of click items run from a
// later event, so those tests poll for the expected signal, or wait a fixed time to show that none
// comes. The slot ending in _data supplies the rows for the slot of the same name.
class ListBoxTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void alternatingColours();
    void tapSelectsAndShowsDetail();
    void tapOnUnselectableItemChangesNothing();
    void getItemByTag();
    void autoHeightWithHeader();
    void emptyHeaderHidesTopArea();
    void moveKeepsSelectedItem_data();
    void moveKeepsSelectedItem();
    void clickRightButtonDefersAction();
    void deferredActionDroppedWithItem();
    void doubleTap();
    void searchBoxFilters();
    void clearResets();
    void itemsAreFingerSized();

private:
    TTextListBoxItem* AddText(const QString& text, const QString& detail = QString(), bool selectable = true);
    QWidget* window_ = nullptr;
    TDefaultListBox* list_ = nullptr;
};

void ListBoxTest::init() {
    window_ = new QWidget;
    window_->resize(360, 615);
    list_ = new TDefaultListBox(window_);
    list_->setGeometry(window_->rect());
    window_->show();
    // Taps and isVisible checks only mean something once the window is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void ListBoxTest::cleanup() {
    delete window_;
    window_ = nullptr;
}

// The order matters: the item joins the list first, and the texts are set before SetAutoHeight
// measures them.
TTextListBoxItem* ListBoxTest::AddText(const QString& text, const QString& detail, bool selectable) {
    auto* item = new TTextListBoxItem;
    list_->AddItem(item);
    item->SetDefaultProperties();
    item->ClientLabel->SetText(text);
    item->BottomLabel->SetText(detail);
    item->Selectable = selectable;
    item->SetAutoHeight(3);
    return item;
}

// Renders the item and reads a pixel near its corner, so the tests see the colour really painted
// and not just a stored property.
static QColor Painted(TDefaultListBoxItem* item) {
    return item->grab().toImage().pixelColor(3, 3);
}

void ListBoxTest::alternatingColours() {
    auto* a = AddText("Erster");
    auto* b = AddText("Zweiter");
    auto* c = AddText("Dritter");
    // The colour follows the position: indexes 0 and 2 are grey, index 1 is white.
    QCOMPARE(Painted(a), QColor(0xD3, 0xD3, 0xD3));
    QCOMPARE(Painted(b), QColor(Qt::white));
    QCOMPARE(Painted(c), QColor(0xD3, 0xD3, 0xD3));
    // Stacked top to bottom at the list's width.
    QCOMPARE(b->y(), a->height());
    QCOMPARE(c->y(), a->height() + b->height());
    QCOMPARE(a->width(), list_->ClientWidth());
}

void ListBoxTest::tapSelectsAndShowsDetail() {
    auto* a = AddText("Auftrag 4711", "Musterstraße 1, Köln");
    auto* b = AddText("Auftrag 4712", "Hauptstraße 5, Bonn");
    QVERIFY(!a->BottomLabel->isVisible());
    const int plainHeight = a->height();
    // Created after the items were added, so it counts only what the tap causes.
    QSignalSpy change(list_, &TDefaultListBox::Change);

    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(list_->SelectedItem.data(), a);
    QCOMPARE(list_->ItemIndex(), 0);
    QCOMPARE(change.count(), 1);
    // The selection colour replaces the alternating colour for as long as the item is selected.
    QCOMPARE(Painted(a), QColor(0x87, 0xCE, 0xFA));
    QVERIFY(a->BottomLabel->isVisible());
    // The detail text needs room of its own, so the item grows when it is tapped.
    QVERIFY(a->height() > plainHeight);
    QCOMPARE(b->y(), a->height()); // the list follows the new height

    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(list_->SelectedItem.data(), b);
    // Selecting b undoes everything the tap did to a: its grey for index 0 returns, the detail
    // hides and the height shrinks back.
    QCOMPARE(Painted(a), QColor(0xD3, 0xD3, 0xD3));
    QVERIFY(!a->BottomLabel->isVisible());
    QCOMPARE(a->height(), plainHeight);
    QCOMPARE(Painted(b), QColor(0x87, 0xCE, 0xFA));
}

void ListBoxTest::tapOnUnselectableItemChangesNothing() {
    auto* a = AddText("Wählbar");
    auto* b = AddText("Nur Text", QString(), false);
    QTest::mouseClick(a, Qt::LeftButton, {}, QPoint(150, 20));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(150, 20));
    // A tap on an unselectable item does not clear the selection either; a stays current.
    QCOMPARE(list_->SelectedItem.data(), a);
    QCOMPARE(list_->ItemIndex(), 0);
    QCOMPARE(Painted(a), QColor(0x87, 0xCE, 0xFA));
    // White is b's ordinary colour at index 1, so it was never highlighted.
    QCOMPARE(Painted(b), QColor(Qt::white));
}

void ListBoxTest::getItemByTag() {
    auto* a = AddText("a");
    auto* b = AddText("b");
    auto* c = AddText("c");
    SetWidgetTag(a, 17);
    SetWidgetTag(b, 18);
    SetWidgetTag(c, 18);
    // b and c share tag 18, and the first one in list order is returned.
    QCOMPARE(list_->GetItem(18), b);
    QCOMPARE(list_->GetItem(17), a);
    // An unknown tag gives null, so callers have to check the result.
    QCOMPARE(list_->GetItem(99), nullptr);
}

void ListBoxTest::autoHeightWithHeader() {
    auto* item = AddText("Zeile eins\nZeile zwei");
    item->SetTopLabelText("Köln", QColor(0, 0, 0), 30);
    item->SetAutoHeight(3);
    // The label measures its own text at the item's measuring width, which gives an expected value
    // that does not depend on font metrics. The cast cuts off fractions.
    const int textHeight = static_cast<int>(item->ClientLabel->GetAutoHeight(0, item->MeasureWidth()));
    QCOMPARE(item->height(), 30 + textHeight);
    // Text is measured 20 narrower than the list, so lines wrap earlier than the full width
    // suggests.
    QCOMPARE(item->MeasureWidth(), list_->ClientWidth() - 20);
    QCOMPARE(item->TopLabel->text(), QString("Köln"));
    QCOMPARE(item->TopArea->height(), 30);
    QCOMPARE(item->ClientLabel->geometry().height(), textHeight); // the label got the room
    // Measuring again with 0 gives the same height as with 3 for this item.
    item->SetAutoHeight(0);
    QCOMPARE(item->height(), 30 + textHeight);
}

void ListBoxTest::emptyHeaderHidesTopArea() {
    auto* item = AddText("x");
    item->SetTopLabelText("Bonn", Qt::black, 30);
    TDefaultLabel* label = item->TopLabel;
    // An empty text collapses the area to 0 even though a height of 30 is passed. The label object
    // is kept, so pointers to it stay valid.
    item->SetTopLabelText("", Qt::black, 30);
    QCOMPARE(item->TopArea->height(), 0);
    QCOMPARE(item->TopLabel, label);
}

void ListBoxTest::moveKeepsSelectedItem_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<int>("expectedIndex");
    // The selection starts at index 2 of five items. Moving 4 to 0 puts an item in front of it,
    // giving 3; moving 0 to 4 takes one away, giving 1. Moving 3 to 4 happens behind it and
    // changes nothing, while the selected item itself goes along to 0.
    QTest::newRow("from after to before") << 4 << 0 << 3;
    QTest::newRow("from before to after") << 0 << 4 << 1;
    QTest::newRow("behind the selection") << 3 << 4 << 2;
    QTest::newRow("the selected item itself") << 2 << 0 << 0;
}

void ListBoxTest::moveKeepsSelectedItem() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, expectedIndex);
    for (int i = 0; i < 5; ++i)
        AddText(QString::number(i));
    list_->SetItemIndex(2);
    // The pointer is kept so that the test can tell the same item from another one at the same
    // index.
    TDefaultListBoxItem* selected = list_->Item(2);
    list_->Item(from)->SetIndex(to);
    QCOMPARE(list_->Item(list_->ItemIndex()), selected);
    QCOMPARE(list_->ItemIndex(), expectedIndex);
    // The moved item must be placed again too: its y is the sum of the heights of all items now
    // before it.
    QCOMPARE(list_->Item(to)->y(), [&] {
        int y = 0;
        for (int i = 0; i < to; ++i)
            y += list_->Item(i)->height();
        return y;
    }());
}

void ListBoxTest::clickRightButtonDefersAction() {
    auto* item = new TClickListBoxItem;
    list_->AddItem(item);
    item->SetDefaultProperties();
    item->ClientLabel->SetText("Weiter");
    SetWidgetTag(item, 42);
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    static_cast<TDefaultSpeedButton*>(item->RightButton)->SetAction(&action);

    item->ClickRightButton();
    QCOMPARE(triggered.count(), 0); // not inside the current event
    // Runs the event loop until the count is 1 or the default timeout ends.
    QTRY_COMPARE(triggered.count(), 1);
    // The item's tag is handed to the action, so a handler can tell which row was clicked. The
    // target is the item itself here, and the list once ListBoxModus is set.
    QCOMPARE(WidgetTag(&action), 42);
    QCOMPARE(ActionTarget(&action), item);

    item->ListBoxModus = true;
    item->ClickRightButton();
    QTRY_COMPARE(triggered.count(), 2);
    QCOMPARE(ActionTarget(&action), list_);

    // Without an action the button's click runs at once.
    static_cast<TDefaultSpeedButton*>(item->RightButton)->SetAction(nullptr);
    QSignalSpy clicked(item->RightButton, &QAbstractButton::clicked);
    item->ClickRightButton();
    // Checked without returning to the event loop, which shows that this path is not deferred.
    QCOMPARE(clicked.count(), 1);
}

void ListBoxTest::deferredActionDroppedWithItem() {
    auto* item = new TClickListBoxItem;
    list_->AddItem(item);
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    static_cast<TDefaultSpeedButton*>(item->RightButton)->SetAction(&action);
    item->ClickRightButton();
    // The item is removed while its action is still pending, since no event has been processed
    // since the click.
    list_->Clear();
    // That something does not happen cannot be polled for, so the test waits long enough for a
    // deferred action to have run.
    QTest::qWait(300);
    QCOMPARE(triggered.count(), 0);
}

void ListBoxTest::doubleTap() {
    auto* item = new TClickListBoxItem;
    list_->AddItem(item);
    item->SetDefaultProperties();
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    static_cast<TDefaultSpeedButton*>(item->RightButton)->SetAction(&action);

    // A tap remembers the item as the double-tap target.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    QCOMPARE(list_->ClickedItem.data(), item);
    QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    QTRY_COMPARE(triggered.count(), 1);

    // With the button hidden: no double-tap target, nothing runs.
    item->RightButton->hide();
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    // The tap resets the target to null instead of leaving the item remembered from before.
    QCOMPARE(list_->ClickedItem.data(), nullptr);
    QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    // Calling the gesture directly must do nothing either when there is no target.
    list_->ListBoxGesture();
    QTest::qWait(300);
    QCOMPARE(triggered.count(), 1);
}

void ListBoxTest::searchBoxFilters() {
    const QStringList names = {"Müller", "Meier", "Schmidt", "Schulz"};
    // AddText fills only the labels, so ItemText is set separately.
    for (const QString& n : names)
        AddText(n)->ItemText = n;
    // The search box is not created until it is first switched on.
    QVERIFY(!list_->SearchBox());
    list_->SetSearchBox(true);
    QVERIFY(list_->SearchBox()->isVisible());
    QCOMPARE(list_->SearchBox()->geometry().top(), 0);
    QVERIFY(list_->ScrollArea()->geometry().top() >= list_->SearchBox()->height());
    // The lower-case input finds "Schmidt" and "Schulz", so the search ignores case.
    QTest::keyClicks(list_->SearchBox(), "sch");
    QVERIFY(!list_->Item(0)->isVisible());
    QVERIFY(!list_->Item(1)->isVisible());
    QVERIFY(list_->Item(2)->isVisible());
    // Filtered rows take up no room: the first match moves to the top and the next one follows
    // directly below.
    QCOMPARE(list_->Item(2)->y(), 0);
    QCOMPARE(list_->Item(3)->y(), list_->Item(2)->height());
    // Switching the box off also empties it, so the filter ends and all rows return. The widget
    // itself stays.
    list_->SetSearchBox(false);
    QVERIFY(!list_->SearchBox()->isVisible());
    QVERIFY(list_->SearchBox()->text().isEmpty());
    QVERIFY(list_->Item(0)->isVisible());
}

void ListBoxTest::clearResets() {
    for (int i = 0; i < 30; ++i)
        AddText(QString("Zeile %1").arg(i));
    list_->SetItemIndex(3);
    list_->SetVerticalScrollPosition(500);
    // Makes sure the list really was scrolled; otherwise the 0 after Clear would prove nothing.
    // Thirty rows of at least 44 are 1320 high, well over the window's 615.
    QVERIFY(list_->VerticalScrollPosition() > 0);
    list_->Clear();
    QCOMPARE(list_->Count(), 0);
    QCOMPARE(list_->ItemIndex(), -1);
    // The selection pointer has to be emptied along with the index, as the items are gone.
    QVERIFY(!list_->SelectedItem);
    QCOMPARE(list_->VerticalScrollPosition(), 0);
}

void ListBoxTest::itemsAreFingerSized() {
    auto* item = AddText("x");
    QVERIFY(item->height() >= 44);
    auto* click = new TClickListBoxItem;
    list_->AddItem(click);
    click->SetDefaultProperties();
    QVERIFY(click->RightButton->width() >= 40 && click->RightButton->height() >= 44);
    // The button fills the whole right area, so a tap anywhere in that area hits it.
    QCOMPARE(click->RightButton->geometry(), click->RightArea->rect());
}

QObject* NewListBoxTest() {
    return new ListBoxTest;
}

#include "listbox_test.moc"
