/*
 * Shows a scrolling list whose entries are ready-made item widgets or plain row data that gets a
 * widget when needed. LayoutItems stacks the slots and stores each Y, then UpdateViewRows builds
 * the rows near the view with BuildRow, and a timer runs TrimRows, which turns distant widgets
 * back into data through ReleaseRow. Scrolling enters at UpdateViewRows; resizes, filtering and
 * changes to the entries enter at LayoutItems. The members laying_ and updating_ hold this cycle
 * off while a layout runs or a batch is open. Code that shifts entries must call Renumber, because
 * IndexOf relies on the index stored in the item.
 */
#include "widgets/defaultlistbox.h"

#include "common/utils.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/dragscroll.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <algorithm>

namespace {

// How far beyond the visible part rows get their widgets: one view height
// above and below, and they keep them up to twice that distance.
constexpr int kMinMargin = 300;

} // namespace

TDefaultListBox::TDefaultListBox(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // LayoutItems sets the container's size from the sum of the row heights, so the scroll area
    // must not resize it.
    scroll_->setWidgetResizable(false);
    container_ = new QWidget;
    container_->setAutoFillBackground(false);
    scroll_->setWidget(container_);
    SetAlign(scroll_, TAlign::Client);
    // Kinetic scrolling by finger, and by dragging with a mouse or a stylus; the wheel scrolls too.
    QScroller::grabGesture(scroll_->viewport(), QScroller::TouchGesture);
    EnableDragScroll(scroll_);
    scroll_->viewport()->installEventFilter(this);
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { UpdateViewRows(); });
    // Rows that left the view lose their widgets once the event that moved them is done.
    trimTimer_.setSingleShot(true);
    trimTimer_.setInterval(0);
    connect(&trimTimer_, &QTimer::timeout, this, &TDefaultListBox::TrimRows);
}

TDefaultListBox::~TDefaultListBox() {
    // Items die with the container; stop tracking them first.
    for (TSlot& slot : rows_) {
        if (slot.Widget) {
            slot.Widget->disconnect(this);
            slot.Widget->list_ = nullptr;
        }
    }
    rows_.clear();
}

// Makes the item a child of the container, which then owns it, and lets eventFilter see its
// resize, show and hide events.
void TDefaultListBox::Attach(TDefaultListBoxItem* item, int index) {
    item->list_ = this;
    item->index_ = index;
    item->setParent(container_);
    item->installEventFilter(this);
}

// Slots without a widget are skipped; their item gets its index from BuildRow.
void TDefaultListBox::Renumber(int from) {
    for (int i = qMax(0, from); i < Count(); ++i)
        if (TDefaultListBoxItem* w = rows_[i].Widget)
            w->index_ = i;
}

void TDefaultListBox::AddItem(TDefaultListBoxItem* item) {
    InsertItem(Count(), item);
}

void TDefaultListBox::InsertItem(int index, TDefaultListBoxItem* item) {
    // An item already in this list is ignored. One from another list is taken out there first, so
    // that no slot of that list keeps pointing to it.
    if (!item || IndexOf(item) >= 0)
        return;
    if (TDefaultListBox* other = item->list_.data(); other && other != this)
        other->ItemDestroyed(item); // leaves its former list
    index = qBound(0, index, Count());
    TSlot slot;
    slot.Widget = item;
    rows_.insert(rows_.begin() + index, std::move(slot));
    Attach(item, index);
    Renumber(index + 1);
    if (searchBox_ && searchBox_->isVisible() && !searchBox_->text().isEmpty())
        ApplyFilter();
    item->show();
    LayoutItems();
}

// The row is measured at once, without a widget, so the total height and the scroll range are
// right before it is built.
void TDefaultListBox::AddRow(TListRow row) {
    TSlot slot;
    slot.Row = std::make_unique<TListRow>(std::move(row));
    MeasureRow(*slot.Row);
    if (searchBox_ && searchBox_->isVisible())
        slot.Row->FilteredOut = !Matches(slot.Row->ItemText);
    rows_.push_back(std::move(slot));
    LayoutItems();
}

void TDefaultListBox::ReserveRows(int count) {
    if (count > 0)
        rows_.reserve(rows_.size() + static_cast<size_t>(count));
}

const TTextListBoxItem* TDefaultListBox::Prototype(bool click) const {
    // A never shown item of the kind, polished like a shown one (polishing sets
    // the labels' final fonts and margins), that rows are measured with.
    TTextListBoxItem*& proto = click ? clickProto_ : textProto_;
    if (!proto) {
        proto = click ? new TClickListBoxItem : new TTextListBoxItem;
        // The list owns the prototype and deletes it with its other children. It sits in no slot,
        // so it does not count as an entry.
        proto->setParent(const_cast<TDefaultListBox*>(this));
        proto->hide();
        proto->ensurePolished();
    }
    return proto;
}

int TDefaultListBox::MeasureRow(TListRow& row) const {
    // The same measure as TTextListBoxItem::SetAutoHeight(3) on the item the row becomes.
    const TTextListBoxItem* proto = Prototype(row.Kind == TListRow::TKind::Click);
    // A negative LeftWidth means the row sets none, and the prototype's width applies.
    const int left = row.LeftWidth >= 0 ? row.LeftWidth : proto->LeftArea->width();
    const double w = ClientWidth() - left - proto->RightArea->width();
    // BuildRow passes the same 30 to SetTopLabelText; change both together, or the measured height
    // no longer matches the built item.
    const int t = row.Header.isEmpty() ? 0 : 30;
    const TDefaultLabel* caption = proto->ClientLabel;
    const int c = static_cast<int>(TDefaultLabel::AutoHeightFor(ShownText(row.Caption), caption->font(),
                                                                caption->contentsMargins(), row.MinHeight, w));
    int b = 0;
    const QString detail = ShownText(row.Detail);
    if (row.DetailVisible && !TrimText(detail).isEmpty()) {
        const TDefaultLabel* label = proto->BottomLabel;
        b = static_cast<int>(
            TDefaultLabel::AutoHeightFor(detail, label->font(), label->contentsMargins(), row.MinHeight, w));
    }
    row.DetailHeight = b;
    // A header of 30, a caption of 40 and a detail of 25 give 95; a FloorHeight of 120 would raise
    // that to 120.
    row.Height = qMax(row.FloorHeight, t + c + b);
    return row.Height;
}

// Builds the widget of a row that has none, so a loop over Item() builds the whole list. ItemTag,
// ItemTextAt and Row answer without building. An index outside the list gives null.
TDefaultListBoxItem* TDefaultListBox::Item(int index) const {
    if (index < 0 || index >= Count())
        return nullptr;
    TSlot& slot = rows_[index];
    if (slot.Row) {
        // The caller holds the widget now: it stays until the view moves.
        slot.Held = true;
        auto* self = const_cast<TDefaultListBox*>(this);
        // One position serves all held rows: a later call at another position also renews the hold
        // on earlier ones that still have their widgets.
        self->heldAt_ = VerticalScrollPosition();
        if (!slot.Widget)
            BuildRow(index);
    }
    return slot.Widget;
}

// Does not build: null means that the index is outside the list or that the row has no widget at
// present.
TDefaultListBoxItem* TDefaultListBox::BuiltItem(int index) const {
    return (index >= 0 && index < Count()) ? rows_[index].Widget : nullptr;
}

const TListRow* TDefaultListBox::Row(int index) const {
    return (index >= 0 && index < Count()) ? rows_[index].Row.get() : nullptr;
}

int TDefaultListBox::ItemTag(int index) const {
    if (index < 0 || index >= Count())
        return 0;
    const TSlot& slot = rows_[index];
    // A slot has a widget, row data or both, so without a widget the row data can be read
    // unchecked. The widget comes first because its tag may have changed since it was built.
    return slot.Widget ? WidgetTag(slot.Widget) : slot.Row->Tag;
}

QString TDefaultListBox::ItemTextAt(int index) const {
    if (index < 0 || index >= Count())
        return QString();
    const TSlot& slot = rows_[index];
    return slot.Widget ? slot.Widget->ItemText : slot.Row->ItemText;
}

int TDefaultListBox::BuiltItemCount() const {
    int n = 0;
    for (const TSlot& slot : rows_)
        n += slot.Widget ? 1 : 0;
    return n;
}

// Needs no search: the index stored in the item is checked against the slot, so an outdated index
// gives -1 and not the place of another item.
int TDefaultListBox::IndexOf(const TDefaultListBoxItem* item) const {
    if (!item || item->list_.data() != this)
        return -1;
    const int i = item->index_;
    return (i >= 0 && i < Count() && rows_[i].Widget == item) ? i : -1;
}

TDefaultListBoxItem* TDefaultListBox::BuildRow(int index) const {
    TSlot& slot = rows_[index];
    if (slot.Widget || !slot.Row)
        return slot.Widget;
    auto* self = const_cast<TDefaultListBox*>(this);
    const TListRow& row = *slot.Row;
    // Resize and show events of the new item reach eventFilter, which would start LayoutItems on a
    // half-built item. The former value is put back at the end, so a build within a layout does
    // not end that layout's protection.
    const bool wasLaying = laying_;
    laying_ = true;
    TTextListBoxItem* item = nullptr;
    TClickListBoxItem* click = nullptr;
    if (row.Kind == TListRow::TKind::Click)
        item = click = new TClickListBoxItem;
    else
        item = new TTextListBoxItem;
    // The slot gets its widget before anything is set on it, so a call to Item() from Setup finds
    // this widget instead of building a second one.
    slot.Widget = item;
    self->Attach(item, index);
    if (row.Tag != 0)
        SetWidgetTag(item, row.Tag);
    if (!row.TagString.isEmpty())
        SetWidgetTagString(item, row.TagString);
    item->ItemValue = row.ItemValue;
    item->ItemText = row.ItemText;
    item->Selectable = row.Selectable;
    item->ItemColor = row.ItemColor;
    // The row's own width, colours and texts follow after the defaults, so the defaults cannot
    // overwrite them.
    item->SetDefaultProperties();
    if (row.LeftWidth >= 0)
        item->SetLeftWidth(row.LeftWidth);
    if (row.CaptionColor.isValid())
        SetFontColor(item->ClientLabel, row.CaptionColor);
    item->ClientLabel->SetText(row.Caption);
    if (row.DetailColor.isValid())
        SetFontColor(item->BottomLabel, row.DetailColor);
    item->BottomLabel->SetText(row.Detail);
    item->BottomLabel->setVisible(row.DetailVisible);
    if (!row.Header.isEmpty())
        item->SetTopLabelText(row.Header, row.HeaderColor, 30);
    item->MinHeight = row.MinHeight;
    if (click) {
        click->ListBoxModus = row.ListBoxModus;
        QAbstractButton* button = click->RightButton;
        if (row.ButtonTag != 0)
            SetWidgetTag(button, row.ButtonTag);
        if (!row.ButtonTagString.isEmpty())
            SetWidgetTagString(button, row.ButtonTagString);
        if (auto* sb = qobject_cast<TDefaultSpeedButton*>(button); sb && !row.ButtonStyle.isEmpty())
            sb->SetStyleLookup(row.ButtonStyle);
        button->setVisible(row.ButtonVisible);
    }
    // Setup runs after the row's fields are applied and can change what they set. The item's own
    // size is set afterwards, so a size given to it in Setup does not last.
    if (row.Setup)
        (*row.Setup)(item, row);
    item->BottomArea->resize(item->BottomArea->width(), row.DetailHeight);
    // Uses the place and height already laid out for the row, so building it leaves the rows below
    // where they are.
    item->setGeometry(0, slot.Y, ClientWidth(), row.Height);
    item->Realign();
    if (row.FilteredOut)
        item->SetFilteredOut(true);
    else
        item->show();
    laying_ = wasLaying;
    return item;
}

// Turns a built row back into data. An item added through InsertItem has no row data to be rebuilt
// from, so it is left alone.
void TDefaultListBox::ReleaseRow(int index) {
    TSlot& slot = rows_[index];
    auto* item = qobject_cast<TTextListBoxItem*>(slot.Widget);
    if (!item || !slot.Row)
        return;
    // What the item changed about itself survives as data.
    TListRow& row = *slot.Row;
    // Five fields are copied back; the other properties come from the stored row again at the next
    // build.
    row.Height = item->height();
    row.DetailHeight = item->BottomArea->height();
    // Asks whether the label is shown within its area, so a list that is itself off screen does
    // not make the detail count as hidden.
    row.DetailVisible = item->BottomLabel->isVisibleTo(item->BottomArea);
    row.ItemColor = item->ItemColor;
    row.Selectable = item->Selectable;
    // The slot and the item let go of each other before the delete, so events raised by it cannot
    // reach the list or find the item there.
    slot.Widget = nullptr;
    slot.Held = false;
    item->removeEventFilter(this);
    item->list_ = nullptr;
    delete item;
}

// Tells which widgets TrimRows must keep however far away they are: those the list still points
// to, one with a press or click still pending, and one that holds the keyboard focus itself or in
// a child.
bool TDefaultListBox::Pinned(const TDefaultListBoxItem* item) const {
    if (item == current_.data() || item == SelectedItem.data() || item == ClickedItem.data())
        return true;
    if (item->pendingClicks_ > 0 || item->pressed_)
        return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (focus == item || item->isAncestorOf(focus));
}

// Needs the Y values in ascending order, as LayoutItems leaves them. With slots at 0, 50 and 100,
// y = 70 gives index 1; a negative y gives 0.
int TDefaultListBox::FirstRowAt(int y) const {
    // The first row whose bottom is below y (rows are laid out top to bottom).
    auto it = std::upper_bound(rows_.begin(), rows_.end(), y, [](int v, const TSlot& s) { return v < s.Y; });
    int i = static_cast<int>(it - rows_.begin()) - 1;
    return qMax(0, i);
}

void TDefaultListBox::UpdateViewRows() {
    // During a batch or a layout the Y values are not final; LayoutItems calls this again when it
    // is done.
    if (updating_ > 0 || laying_ || rows_.empty())
        return;
    const int top = VerticalScrollPosition();
    const int viewHeight = scroll_->viewport()->height();
    // A view 500 high at position 2000 builds the rows between 1500 and 3000. A view 200 high uses
    // the minimum margin of 300.
    const int margin = qMax(kMinMargin, viewHeight);
    bool built = false;
    for (int i = FirstRowAt(top - margin); i < Count() && rows_[i].Y < top + viewHeight + margin; ++i) {
        TSlot& slot = rows_[i];
        if (slot.Row && !slot.Widget && !slot.Row->FilteredOut) {
            BuildRow(i);
            built = true;
        }
    }
    Q_UNUSED(built);
    trimTimer_.start();
}

void TDefaultListBox::TrimRows() {
    const int top = VerticalScrollPosition();
    const int viewHeight = scroll_->viewport()->height();
    // Twice the margin used for building, so that small scrolls back and forth do not release and
    // rebuild the same rows. A view 500 high at 2000 keeps the rows between 1000 and 3500.
    const int margin = 2 * qMax(kMinMargin, viewHeight);
    const bool viewMoved = top != heldAt_;
    for (int i = 0; i < Count(); ++i) {
        TSlot& slot = rows_[i];
        if (!slot.Widget || !slot.Row)
            continue;
        if (slot.Held && !viewMoved)
            continue;
        const int y = slot.Y, h = slot.Widget->height();
        // A hidden item counts as far away, so a filtered-out row gives up its widget too, unless
        // it is held or pinned.
        const bool near = !slot.Widget->isHidden() && y + h > top - margin && y < top + viewHeight + margin;
        if (near || Pinned(slot.Widget))
            continue;
        ReleaseRow(i);
    }
}

// Compares tags without building anything; just the first match is built.
TDefaultListBoxItem* TDefaultListBox::GetItem(int id) const {
    for (int i = 0; i < Count(); ++i) {
        if (ItemTag(i) == id)
            return Item(i);
    }
    return nullptr;
}

void TDefaultListBox::MoveItem(TDefaultListBoxItem* item, int newIndex) {
    const int from = IndexOf(item);
    if (from < 0)
        return;
    newIndex = qBound(0, newIndex, Count() - 1);
    if (from == newIndex)
        return;
    // Moving entry 1 to place 3 in A B C D E gives A C D B E: the entries between shift by one and
    // the others stay.
    if (from < newIndex)
        std::rotate(rows_.begin() + from, rows_.begin() + from + 1, rows_.begin() + newIndex + 1);
    else
        std::rotate(rows_.begin() + newIndex, rows_.begin() + from, rows_.begin() + from + 1);
    // Entries before the lower of the two places have not moved, so numbering starts there.
    Renumber(qMin(from, newIndex));
    LayoutItems();
}

void TDefaultListBox::Clear() {
    ClickedItem = nullptr;
    SelectedItem = nullptr;
    HasScrollItem = false;
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->horizontalScrollBar()->setValue(0);
    // The current entry is dropped without a Change signal.
    current_ = nullptr;
    std::vector<TSlot> rows;
    // The list is emptied before its items are deleted, so code that runs during a delete sees no
    // entries that are about to go.
    rows.swap(rows_);
    for (TSlot& slot : rows) {
        if (TDefaultListBoxItem* item = slot.Widget) {
            item->disconnect(this);
            item->removeEventFilter(this);
            item->list_ = nullptr;
            delete item;
        }
    }
    LayoutItems();
}

int TDefaultListBox::ItemIndex() const {
    return current_ ? IndexOf(current_) : -1;
}

void TDefaultListBox::SetItemIndex(int index) {
    // An index outside the list gives null here, which clears the current entry and makes Change
    // report -1.
    TDefaultListBoxItem* next = Item(index);
    if (next == current_.data())
        return;
    current_ = next;
    // Runs before the signal, so handlers of Change find SelectedItem already updated.
    ListBoxChange();
    emit Change(ItemIndex());
}

// Works on the current_ that SetItemIndex has just set: the former SelectedItem gets its normal
// look back, then the new one is styled. If measuring changes an item's height, the Resize event
// brings LayoutItems in through eventFilter. An entry that is not Selectable leaves SelectedItem
// as it was.
void TDefaultListBox::ListBoxChange() {
    if (TDefaultListBoxItem* previous = SelectedItem.data()) {
        previous->SetDefaultProperties();
        if (previous->ItemColor.isValid())
            previous->SetBackgroundColor(previous->ItemColor);
        if (auto* text = qobject_cast<TTextListBoxItem*>(previous))
            text->SetAutoHeight(3);
    }
    TDefaultListBoxItem* item = current_.data();
    if (!item || !item->Selectable)
        return;
    SelectedItem = item;
    item->SetDefaultProperties();
    if (auto* text = qobject_cast<TTextListBoxItem*>(item))
        text->SetAutoHeight(3);
}

void TDefaultListBox::ItemTapped(TDefaultListBoxItem* item) {
    if (!item || IndexOf(item) < 0)
        return;
    // Handlers of Change or ItemClick may delete the item, for instance by clearing the list, so
    // the guard is checked before each later step.
    QPointer<TDefaultListBoxItem> guard(item);
    if (item->Selectable)
        SetItemIndex(IndexOf(item));
    if (guard)
        guard->ItemClick();
    if (guard)
        emit ItemClicked(guard);
}

void TDefaultListBox::ListBoxGesture() {
    if (auto* click = qobject_cast<TClickListBoxItem*>(ClickedItem.data()))
        click->ClickRightButton();
}

void TDefaultListBox::SetSearchBox(bool visible) {
    if (!searchBox_) {
        searchBox_ = new QLineEdit(this);
        searchBox_->setFont(DefaultFont(16));
        searchBox_->setPlaceholderText(QStringLiteral("Suchen"));
        searchBox_->setClearButtonEnabled(true);
        searchBox_->resize(width(), 44);
        SetAlign(searchBox_, TAlign::Top);
        connect(searchBox_, &QLineEdit::textChanged, this, &TDefaultListBox::ApplyFilter);
    }
    searchBox_->setVisible(visible);
    // Clearing a box that held text runs ApplyFilter through textChanged, so rows filtered out
    // before come back.
    searchBox_->clear();
    AlignChildren(this);
}

bool TDefaultListBox::Matches(const QString& itemText) const {
    const QString filter = (searchBox_ && searchBox_->isVisibleTo(this)) ? searchBox_->text().trimmed() : QString();
    return filter.isEmpty() || itemText.contains(filter, Qt::CaseInsensitive);
}

void TDefaultListBox::ApplyFilter() {
    // Asks whether the box is shown within the list, so the filter also works while the list
    // itself is not on screen.
    const QString filter = (searchBox_ && searchBox_->isVisibleTo(this)) ? searchBox_->text().trimmed() : QString();
    for (TSlot& slot : rows_) {
        const QString& text = slot.Widget ? slot.Widget->ItemText : slot.Row->ItemText;
        const bool match = filter.isEmpty() || text.contains(filter, Qt::CaseInsensitive);
        // The result is kept in the row as well as in the widget: UpdateViewRows skips rows marked
        // here, and a row built later starts with the right state.
        if (slot.Row)
            slot.Row->FilteredOut = !match;
        if (slot.Widget)
            slot.Widget->SetFilteredOut(!match);
    }
    LayoutItems();
}

void TDefaultListBox::EndUpdate() {
    // Batches can be nested: the layout runs when the outermost one ends, and a surplus call does
    // nothing.
    if (updating_ > 0 && --updating_ == 0)
        LayoutItems();
}

int TDefaultListBox::ClientWidth() const {
    // Derived from the list's own width, so it is right before the list is
    // first shown and laid out (items are measured while a screen is built).
    int w = width();
    // The vertical bar narrows the rows just while it is shown, so its appearance changes the
    // width they are measured with.
    const QScrollBar* bar = scroll_->verticalScrollBar();
    if (bar->isVisibleTo(scroll_))
        w -= bar->sizeHint().width();
    return qMax(0, w);
}

int TDefaultListBox::VerticalScrollPosition() const {
    return scroll_->verticalScrollBar()->value();
}

void TDefaultListBox::SetVerticalScrollPosition(int position) {
    scroll_->verticalScrollBar()->setValue(position);
}

void TDefaultListBox::ScrollToItem(TDefaultListBoxItem* item) {
    if (item && IndexOf(item) >= 0)
        scroll_->ensureWidgetVisible(item, 0, 0);
}

void TDefaultListBox::ScrollToIndex(int index) {
    // Scrolling needs a widget to aim at, so Item() builds the row first if necessary.
    ScrollToItem(Item(index));
}

int TDefaultListBox::SlotHeight(const TSlot& slot) const {
    return slot.Widget ? slot.Widget->height() : slot.Row->Height;
}

bool TDefaultListBox::SlotHidden(const TSlot& slot) const {
    return slot.Widget ? slot.Widget->isHidden() : slot.Row->FilteredOut;
}

void TDefaultListBox::LayoutItems() {
    if (updating_ > 0 || laying_)
        return;
    // Setting geometry raises Resize events that eventFilter would send straight back here.
    laying_ = true;
    const int w = ClientWidth();
    int y = 0;
    for (TSlot& slot : rows_) {
        // Hidden slots get a Y too, which keeps the values in order for FirstRowAt. Heights of 40,
        // 30 (hidden) and 60 give Y values of 0, 40 and 40 and a container height of 100.
        slot.Y = y;
        if (SlotHidden(slot))
            continue;
        if (TDefaultListBoxItem* item = slot.Widget) {
            item->setGeometry(0, y, w, item->height());
            item->Realign();
            // Read after Realign, so the row data keeps the height the item really has.
            if (slot.Row)
                slot.Row->Height = item->height();
        }
        y += SlotHeight(slot);
    }
    container_->resize(w, y);
    laying_ = false;
    // Has to follow the reset of laying_, because UpdateViewRows returns at once while it is set.
    UpdateViewRows();
}

// Removes the slot, with any row data in it, but does not delete the item; InsertItem uses this to
// take an item out of another list.
void TDefaultListBox::ItemDestroyed(TDefaultListBoxItem* item) {
    // Looked up before list_ is cleared, since IndexOf gives -1 for an item that no longer names
    // this list.
    int i = IndexOf(item);
    if (i < 0)
        return;
    rows_.erase(rows_.begin() + i);
    item->list_ = nullptr;
    Renumber(i);
    LayoutItems();
}

bool TDefaultListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Resize)
            LayoutItems();
        // Returning false lets the event go on to its receiver; the list just takes note of it.
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // A new height or visibility of one item moves those below it, so the whole list is
        // stacked again.
        LayoutItems();
        break;
    default:
        break;
    }
    return false;
}

void TDefaultListBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Sizes the search box and the scroll area first, so that the rows to build are chosen by the
    // new view height.
    AlignChildren(this);
    LayoutItems();
}
