// Lists of data rows (AddRow): only the rows in view have item widgets, and the
// list behaves as if every row were a widget: heights, scrolling, the last row,
// the search box, selection by tap and deferred clicks.
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/listrow.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"
#include "widgettests.h"

#include <QAction>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

class RowListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rowHeightIsTheItemsHeight_data();
    void rowHeightIsTheItemsHeight();
    void onlyRowsInViewHaveWidgets();
    void lastRowReachable();
    void scrollPositionSurvivesRebuild();
    void filterThenSelectByTap();
    void tagsAndTextsWithoutWidgets();
    void pendingClickKeepsItsItem();
    void itemDeletedWhileClickPending();

private:
    void Fill(int count, TListRow::TKind kind = TListRow::TKind::Text);
    static TListRow Row(int i, TListRow::TKind kind);
    QWidget* window_ = nullptr;
    TDefaultListBox* list_ = nullptr;
};

void RowListTest::init() {
    window_ = new QWidget;
    window_->resize(360, 615);
    list_ = new TDefaultListBox(window_);
    list_->setGeometry(window_->rect());
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_));
}

void RowListTest::cleanup() {
    delete window_;
    window_ = nullptr;
}

TListRow RowListTest::Row(int i, TListRow::TKind kind) {
    TListRow row;
    row.Kind = kind;
    row.Tag = 1000 + i;
    row.Caption = QStringLiteral("Auftrag %1").arg(i);
    row.ItemText = row.Caption;
    row.ItemValue = QString::number(i);
    row.Selectable = true;
    row.FloorHeight = 60;
    // Every seventh row has a caption over two lines.
    if (i % 7 == 0)
        row.Caption += QStringLiteral(" Heizungswartung mit Abgasmessung und Brennerreinigung");
    return row;
}

void RowListTest::Fill(int count, TListRow::TKind kind) {
    list_->BeginUpdate();
    for (int i = 0; i < count; ++i)
        list_->AddRow(Row(i, kind));
    list_->EndUpdate();
    QCoreApplication::processEvents();
}

void RowListTest::rowHeightIsTheItemsHeight_data() {
    QTest::addColumn<bool>("click");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("header");
    QTest::addColumn<int>("minHeight");
    QTest::newRow("text, one line") << false << "Kurz"
                                    << ""
                                    << "" << 60;
    QTest::newRow("text, long and detail") << false << QString("Lange Zeile ").repeated(8) << "Straße 1, Ort"
                                           << "" << 0;
    QTest::newRow("click, line breaks") << true << "Eins\nZwei\nDrei"
                                        << ""
                                        << "" << 0;
    QTest::newRow("click, header and detail") << true << "Störung && Wartung"
                                              << "Detail"
                                              << "Dresden" << 0;
    QTest::newRow("empty caption") << false << ""
                                   << ""
                                   << "" << 60;
}

void RowListTest::rowHeightIsTheItemsHeight() {
    QFETCH(bool, click);
    QFETCH(QString, caption);
    QFETCH(QString, detail);
    QFETCH(QString, header);
    QFETCH(int, minHeight);
    // The item built and measured as a widget ...
    TTextListBoxItem* item = click ? new TClickListBoxItem : new TTextListBoxItem;
    list_->AddItem(item);
    item->SetDefaultProperties();
    if (!header.isEmpty())
        item->SetTopLabelText(header, Qt::black, 30);
    item->ClientLabel->SetText(caption);
    item->BottomLabel->SetText(detail);
    item->BottomLabel->setVisible(!detail.isEmpty());
    item->MinHeight = minHeight;
    item->SetAutoHeight(3);
    // ... and the same as a row.
    TListRow row;
    row.Kind = click ? TListRow::TKind::Click : TListRow::TKind::Text;
    row.Caption = caption;
    row.Detail = detail;
    row.DetailVisible = !detail.isEmpty();
    row.Header = header;
    row.MinHeight = minHeight;
    list_->AddRow(row);
    QCOMPARE(list_->Row(1)->Height, item->height());
    QCOMPARE(list_->Row(1)->DetailHeight, item->BottomArea->height());
    // Built, the row's item is exactly as high.
    QCOMPARE(list_->Item(1)->height(), item->height());
}

void RowListTest::onlyRowsInViewHaveWidgets() {
    Fill(5000);
    QCOMPARE(list_->Count(), 5000);
    QVERIFY2(list_->BuiltItemCount() < 60, qPrintable(QString::number(list_->BuiltItemCount())));
    // The rows in view are built, shown and placed one below the other.
    auto* first = list_->BuiltItem(0);
    QVERIFY(first && first->isVisible());
    QCOMPARE(first->y(), 0);
    QCOMPARE(list_->BuiltItem(1)->y(), first->height());
    // Scrolling to the middle builds the rows there and drops those far above.
    const int mid = list_->ScrollArea()->widget()->height() / 2;
    list_->SetVerticalScrollPosition(mid);
    QTRY_VERIFY(!list_->BuiltItem(0));
    QVERIFY2(list_->BuiltItemCount() < 80, qPrintable(QString::number(list_->BuiltItemCount())));
    QWidget* viewport = list_->ScrollArea()->viewport();
    QWidget* shown = viewport->childAt(viewport->width() / 2, viewport->height() / 2);
    auto* item = shown ? qobject_cast<TTextListBoxItem*>(shown->parentWidget()) : nullptr;
    for (QWidget* w = shown; w && !item; w = w->parentWidget())
        item = qobject_cast<TTextListBoxItem*>(w);
    QVERIFY(item);
    const int index = list_->IndexOf(item);
    QCOMPARE(item->ClientLabel->text(), Row(index, TListRow::TKind::Text).Caption);
    QVERIFY(item->y() <= mid + viewport->height() / 2 && item->y() + item->height() > mid + viewport->height() / 2);
}

void RowListTest::lastRowReachable() {
    Fill(3000, TListRow::TKind::Click);
    QScrollBar* bar = list_->ScrollArea()->verticalScrollBar();
    // Dragging the bar to its end shows the last row at the bottom of the view.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    TDefaultListBoxItem* last = list_->BuiltItem(2999);
    QVERIFY(last && last->isVisible());
    QWidget* viewport = list_->ScrollArea()->viewport();
    QCOMPARE(last->mapTo(viewport, QPoint(0, last->height())).y(), viewport->height());
    QCOMPARE(qobject_cast<TClickListBoxItem*>(last)->ClientLabel->text(), QStringLiteral("Auftrag 2999"));
    // And from the top, ScrollToIndex brings it into view.
    bar->setValue(0);
    QTRY_VERIFY(!list_->BuiltItem(2999));
    list_->ScrollToIndex(2999);
    QVERIFY(bar->value() == bar->maximum());
    QVERIFY(list_->BuiltItem(2999)->isVisible());
}

void RowListTest::scrollPositionSurvivesRebuild() {
    Fill(2000);
    list_->SetVerticalScrollPosition(31234);
    QCoreApplication::processEvents();
    const int position = list_->VerticalScrollPosition();
    QCOMPARE(position, 31234);
    QWidget* viewport = list_->ScrollArea()->viewport();
    auto captionAt = [&](int y) {
        for (QWidget* w = viewport->childAt(viewport->width() / 2, y); w; w = w->parentWidget())
            if (auto* item = qobject_cast<TTextListBoxItem*>(w))
                return item->ClientLabel->text();
        return QString();
    };
    const QString top = captionAt(5), bottom = captionAt(viewport->height() - 5);
    QVERIFY(!top.isEmpty() && !bottom.isEmpty());
    // A rebuild of the same rows, then the remembered offset: the same rows show at the same places.
    list_->Clear();
    QCOMPARE(list_->VerticalScrollPosition(), 0);
    // The screen engine rebuilds from a later event: the emptied list has put its scroll bar away.
    QCoreApplication::processEvents();
    Fill(2000);
    list_->SetVerticalScrollPosition(position);
    QCoreApplication::processEvents();
    QCOMPARE(list_->VerticalScrollPosition(), position);
    QCOMPARE(captionAt(5), top);
    QCOMPARE(captionAt(viewport->height() - 5), bottom);
}

void RowListTest::filterThenSelectByTap() {
    Fill(1500);
    list_->SetSearchBox(true);
    QTest::keyClicks(list_->SearchBox(), "Auftrag 149");
    QCoreApplication::processEvents();
    // Left: 149 and 1490..1499, one below the other from the top.
    QCOMPARE(list_->ScrollArea()->widget()->height(), [&] {
        int h = 0;
        for (int i : {149, 1490, 1491, 1492, 1493, 1494, 1495, 1496, 1497, 1498, 1499})
            h += list_->Row(i)->Height;
        return h;
    }());
    TDefaultListBoxItem* second = list_->BuiltItem(1490);
    QVERIFY(second && second->isVisible());
    QCOMPARE(second->y(), list_->Row(149)->Height);
    QVERIFY(!list_->BuiltItem(0) || !list_->BuiltItem(0)->isVisible());
    // A tap on the second shown row selects that row.
    QSignalSpy changed(list_, &TDefaultListBox::Change);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(100, 20));
    QCOMPARE(list_->ItemIndex(), 1490);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(list_->SelectedItem.data(), second);
    QCOMPARE(second->BackgroundColor(), list_->SelectedItemColor);
    // Clearing the filter keeps the selected item; scrolled far away it keeps its widget.
    list_->SearchBox()->clear();
    QCoreApplication::processEvents();
    list_->SetVerticalScrollPosition(0);
    QTest::qWait(20);
    QCOMPARE(list_->BuiltItem(1490), second);
    QCOMPARE(list_->ItemIndex(), 1490);
}

void RowListTest::tagsAndTextsWithoutWidgets() {
    Fill(1000);
    QCOMPARE(list_->ItemTag(900), 1900);
    QCOMPARE(list_->ItemTextAt(900), QStringLiteral("Auftrag 900"));
    QVERIFY(!list_->BuiltItem(900));
    // GetItem and SetItemIndex build the one row they need.
    TDefaultListBoxItem* item = list_->GetItem(1900);
    QVERIFY(item);
    QCOMPARE(list_->IndexOf(item), 900);
    QCOMPARE(WidgetTag(item), 1900);
    QCOMPARE(item->ItemValue, QStringLiteral("900"));
    list_->SetItemIndex(950);
    QCOMPARE(list_->ItemIndex(), 950);
    QVERIFY(list_->BuiltItem(950)->IsSelected());
    // Moving a row keeps the current row the same row.
    list_->BuiltItem(950)->SetIndex(10);
    QCOMPARE(list_->ItemIndex(), 10);
    QCOMPARE(list_->ItemTag(10), 1950);
    QCOMPARE(list_->ItemTag(11), 1010);
}

void RowListTest::pendingClickKeepsItsItem() {
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    auto setup = std::make_shared<const TListRowSetup>([&action](TTextListBoxItem* item, const TListRow&) {
        static_cast<TDefaultSpeedButton*>(static_cast<TClickListBoxItem*>(item)->RightButton)->SetAction(&action);
    });
    list_->BeginUpdate();
    for (int i = 0; i < 2000; ++i) {
        TListRow row = Row(i, TListRow::TKind::Click);
        row.ListBoxModus = true;
        row.Setup = setup;
        list_->AddRow(row);
    }
    list_->EndUpdate();
    auto* item = qobject_cast<TClickListBoxItem*>(list_->BuiltItem(2));
    QVERIFY(item);
    // The user double-taps row 2 and flings the list away before the action runs.
    QTest::mouseClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    QTest::mouseDClick(item, Qt::LeftButton, {}, QPoint(150, 20));
    list_->SetVerticalScrollPosition(60000);
    QTRY_COMPARE(triggered.count(), 1);
    QCOMPARE(WidgetTag(&action), 1002);
    QCOMPARE(ActionTarget(&action), list_);
}

void RowListTest::itemDeletedWhileClickPending() {
    QAction action;
    QSignalSpy triggered(&action, &QAction::triggered);
    auto setup = std::make_shared<const TListRowSetup>([&action](TTextListBoxItem* item, const TListRow&) {
        static_cast<TDefaultSpeedButton*>(static_cast<TClickListBoxItem*>(item)->RightButton)->SetAction(&action);
    });
    TListRow row = Row(0, TListRow::TKind::Click);
    row.Setup = setup;
    list_->AddRow(row);
    list_->AddRow(Row(1, TListRow::TKind::Click));
    auto* item = qobject_cast<TClickListBoxItem*>(list_->Item(0));
    item->ClickRightButton();
    // The row goes (a rebuild of the list) before its action is due: nothing runs, nothing breaks.
    delete item;
    QCOMPARE(list_->Count(), 1);
    QCOMPARE(list_->ItemTag(0), 1001);
    QTest::qWait(300);
    QCOMPARE(triggered.count(), 0);
    // The same with the whole list cleared.
    item = qobject_cast<TClickListBoxItem*>(list_->Item(0));
    static_cast<TDefaultSpeedButton*>(item->RightButton)->SetAction(&action);
    item->ClickRightButton();
    list_->Clear();
    QTest::qWait(300);
    QCOMPARE(triggered.count(), 0);
}

QObject* NewRowListTest() {
    return new RowListTest;
}

#include "rowlist_test.moc"
