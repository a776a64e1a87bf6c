#include "widgets/defaultlistbox.h"

#include "widgets/alignlayout.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>

TDefaultListBox::TDefaultListBox(QWidget* parent) : QWidget(parent) {
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(false);
    container_ = new QWidget;
    container_->setAutoFillBackground(false);
    scroll_->setWidget(container_);
    SetAlign(scroll_, TAlign::Client);
    // Kinetic scrolling by finger; the mouse keeps its wheel and scroll bar.
    QScroller::grabGesture(scroll_->viewport(), QScroller::TouchGesture);
    scroll_->viewport()->installEventFilter(this);
}

TDefaultListBox::~TDefaultListBox() {
    // Items die with the container; stop tracking them first.
    for (TDefaultListBoxItem* item : std::as_const(items_))
        item->disconnect(this);
    items_.clear();
}

void TDefaultListBox::AddItem(TDefaultListBoxItem* item) {
    InsertItem(items_.size(), item);
}

void TDefaultListBox::InsertItem(int index, TDefaultListBoxItem* item) {
    if (!item || items_.contains(item))
        return;
    index = qBound(0, index, static_cast<int>(items_.size()));
    item->list_ = this;
    item->setParent(container_);
    items_.insert(index, item);
    item->installEventFilter(this);
    connect(item, &QObject::destroyed, this, &TDefaultListBox::ForgetItem);
    if (searchBox_ && searchBox_->isVisible() && !searchBox_->text().isEmpty())
        ApplyFilter();
    item->show();
    LayoutItems();
}

TDefaultListBoxItem* TDefaultListBox::Item(int index) const {
    return (index >= 0 && index < items_.size()) ? items_.at(index) : nullptr;
}

int TDefaultListBox::IndexOf(const TDefaultListBoxItem* item) const {
    return items_.indexOf(const_cast<TDefaultListBoxItem*>(item));
}

void TDefaultListBox::MoveItem(TDefaultListBoxItem* item, int newIndex) {
    const int from = IndexOf(item);
    if (from < 0)
        return;
    newIndex = qBound(0, newIndex, static_cast<int>(items_.size()) - 1);
    if (from == newIndex)
        return;
    items_.move(from, newIndex);
    LayoutItems();
}

TDefaultListBoxItem* TDefaultListBox::GetItem(int id) const {
    for (TDefaultListBoxItem* item : items_) {
        if (WidgetTag(item) == id)
            return item;
    }
    return nullptr;
}

void TDefaultListBox::Clear() {
    ClickedItem = nullptr;
    SelectedItem = nullptr;
    HasScrollItem = false;
    scroll_->verticalScrollBar()->setValue(0);
    scroll_->horizontalScrollBar()->setValue(0);
    current_ = nullptr;
    const auto items = items_;
    items_.clear();
    for (TDefaultListBoxItem* item : items) {
        item->disconnect(this);
        delete item;
    }
    LayoutItems();
}

int TDefaultListBox::ItemIndex() const {
    return current_ ? IndexOf(current_) : -1;
}

void TDefaultListBox::SetItemIndex(int index) {
    TDefaultListBoxItem* next = Item(index);
    if (next == current_.data())
        return;
    current_ = next;
    ListBoxChange();
    emit Change(ItemIndex());
}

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
    searchBox_->clear();
    AlignChildren(this);
}

void TDefaultListBox::ApplyFilter() {
    const QString filter = (searchBox_ && searchBox_->isVisibleTo(this)) ? searchBox_->text().trimmed() : QString();
    for (TDefaultListBoxItem* item : std::as_const(items_)) {
        const bool match = filter.isEmpty() || item->ItemText.contains(filter, Qt::CaseInsensitive);
        item->SetFilteredOut(!match);
    }
    LayoutItems();
}

void TDefaultListBox::EndUpdate() {
    if (updating_ > 0 && --updating_ == 0)
        LayoutItems();
}

int TDefaultListBox::ClientWidth() const {
    // Derived from the list's own width, so it is right before the list is
    // first shown and laid out (items are measured while a screen is built).
    int w = width();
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

void TDefaultListBox::LayoutItems() {
    if (updating_ > 0 || laying_)
        return;
    laying_ = true;
    const int w = ClientWidth();
    int y = 0;
    for (TDefaultListBoxItem* item : std::as_const(items_)) {
        if (item->isHidden())
            continue;
        item->setGeometry(0, y, w, item->height());
        item->Realign();
        y += item->height();
    }
    container_->resize(w, y);
    laying_ = false;
}

void TDefaultListBox::ForgetItem(QObject* item) {
    // Compared as QObject pointers: the item is already half destroyed.
    items_.removeIf([item](TDefaultListBoxItem* i) { return static_cast<QObject*>(i) == item; });
    LayoutItems();
}

bool TDefaultListBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport()) {
        if (event->type() == QEvent::Resize)
            LayoutItems();
        return false;
    }
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        LayoutItems();
        break;
    default:
        break;
    }
    return false;
}

void TDefaultListBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AlignChildren(this);
    LayoutItems();
}
