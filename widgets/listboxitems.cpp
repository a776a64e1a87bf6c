/*
 * Builds list rows from a background holding five areas, and turns mouse input on a row into calls
 * to its list. Everything hangs on the guarded pointer to the list: taps, selection, default
 * colours and measuring width go through it, and a row without a list skips or replaces those
 * steps. Size changes end in Realign, which lays out from the outside in. A double tap travels
 * from the mouse handler through the virtual ItemDblClick to the right button's action, which runs
 * later from a timer. SetDefaultProperties resets values that SetAutoHeight reads, so it has to
 * run first.
 */
#include "widgets/listboxitems.h"

#include "common/utils.h"
#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAction>
#include <QMouseEvent>
#include <QTimer>

// ---------------------------------------------------------------- base item

TDefaultListBoxItem::TDefaultListBoxItem(QWidget* parent) : QWidget(parent) {
    // The starting sizes fit together: 10 + 280 + 10 gives the width of 300, and the top and
    // bottom areas begin at height 0, leaving all 60 to the client area.
    resize(300, 60);
    Background = new TRectangle(this);
    SetAlign(Background, TAlign::Client);
    auto area = [this](TAlign align, int w, int h) {
        auto* a = new TDefaultLayout(Background);
        a->resize(w, h);
        SetAlign(a, align);
        return a;
    };
    // Created in this order: the left and right areas span the full height.
    LeftArea = area(TAlign::MostLeft, 10, 60);
    RightArea = area(TAlign::MostRight, 10, 60);
    TopArea = area(TAlign::Top, 300, 0);
    BottomArea = area(TAlign::Bottom, 300, 0);
    ClientArea = area(TAlign::Client, 280, 60);
}

// The guarded pointer reads null once the list is gone, so an item that outlives its list skips
// the callback.
TDefaultListBoxItem::~TDefaultListBoxItem() {
    if (TDefaultListBox* list = list_.data())
        list->ItemDestroyed(this);
}

void TDefaultListBoxItem::SetTopHeight(int height) {
    TopArea->resize(TopArea->width(), qMax(0, height));
    Realign();
}

void TDefaultListBoxItem::SetBottomHeight(int height) {
    BottomArea->resize(BottomArea->width(), qMax(0, height));
    Realign();
}

void TDefaultListBoxItem::SetLeftWidth(int width) {
    LeftArea->resize(qMax(0, width), LeftArea->height());
    Realign();
}

void TDefaultListBoxItem::SetRightWidth(int width) {
    RightArea->resize(qMax(0, width), RightArea->height());
    Realign();
}

// Realign is called explicitly because resize sends no event when the size is unchanged, and a
// hidden widget gets its resize event only when it is shown. Negative heights become 0.
void TDefaultListBoxItem::SetItemHeight(int height) {
    resize(width(), qMax(0, height));
    Realign();
}

void TDefaultListBoxItem::SetBackgroundColor(const QColor& color) {
    Background->SetFillColor(color);
}

QColor TDefaultListBoxItem::BackgroundColor() const {
    return Background->FillColor();
}

bool TDefaultListBoxItem::IsSelected() const {
    return list_ && list_->current_ == this;
}

// Position 0 gets ItemColor2 and position 1 ItemColor1. Once chosen, the colour stays with the
// item when it moves. Without a list an undecided colour stays invalid and the background is left
// alone. The height is only ever raised here, so a taller item keeps its size.
void TDefaultListBoxItem::SetDefaultProperties() {
    TDefaultListBox* list = list_;
    if (!ItemColor.isValid() && list)
        ItemColor = (list->IndexOf(this) % 2 == 1) ? list->ItemColor1 : list->ItemColor2;
    const QColor wanted = (IsSelected() && list) ? list->SelectedItemColor : ItemColor;
    if (wanted.isValid() && Background->FillColor() != wanted)
        Background->SetFillColor(wanted);
    if (list && height() < list->ItemHeight)
        SetItemHeight(list->ItemHeight);
}

void TDefaultListBoxItem::ItemClick() {
    if (!list_)
        return;
    auto* click = qobject_cast<TClickListBoxItem*>(this);
    if (click && click->RightButton && click->RightButton->isVisibleTo(click))
        list_->ClickedItem = this;
    else
        list_->ClickedItem = nullptr;
}

void TDefaultListBoxItem::SetIndex(int newIndex) {
    if (list_)
        list_->MoveItem(this, newIndex);
}

// The order matters: the background takes its size from the item, the areas theirs from the
// background, and their contents theirs from the areas. Laying out an inner level first would use
// stale sizes.
void TDefaultListBoxItem::Realign() {
    AlignChildren(this);
    AlignChildren(Background);
    // Free-standing pictures on the background stay above the areas.
    for (QWidget* w : Background->findChildren<TStyleImage*>(QString(), Qt::FindDirectChildrenOnly))
        w->raise();
    for (QWidget* area :
         {static_cast<QWidget*>(LeftArea), static_cast<QWidget*>(RightArea), static_cast<QWidget*>(TopArea),
          static_cast<QWidget*>(BottomArea), static_cast<QWidget*>(ClientArea)})
        AlignChildren(area);
}

// The flag is compared rather than the widget's visibility, so a repeated call with the same value
// doesn't override a show or hide done elsewhere.
void TDefaultListBoxItem::SetFilteredOut(bool filteredOut) {
    if (filteredOut == filteredOut_)
        return;
    filteredOut_ = filteredOut;
    setVisible(!filteredOut);
}

// Other buttons are accepted too, which keeps the press from propagating to the parent widget. The
// position is kept in global coordinates, so it stays comparable if the item itself moves before
// the release.
void TDefaultListBoxItem::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        pressPos_ = event->globalPosition().toPoint();
    }
    event->accept();
}

void TDefaultListBoxItem::mouseReleaseEvent(QMouseEvent* event) {
    // A tap allows a little movement, with both axes added: 7 across and 4 down makes 11 and
    // counts, 6 and 6 makes 12 and does not. The release must also lie inside the item.
    const bool tap = pressed_ && event->button() == Qt::LeftButton &&
                     (event->globalPosition().toPoint() - pressPos_).manhattanLength() < 12 &&
                     rect().contains(event->position().toPoint());
    // Cleared on the release of any button, so letting go of another button while the left one is
    // held cancels the tap.
    pressed_ = false;
    event->accept();
    if (tap && list_)
        list_->ItemTapped(this);
}

// Qt delivers the second press of a double click here instead of to mousePressEvent. pressed_
// therefore stays false, and the release that follows doesn't count as a second tap.
void TDefaultListBoxItem::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    ItemDblClick();
}

void TDefaultListBoxItem::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Realign();
}

// ---------------------------------------------------------------- labeled item

TLabeledListBoxItem::TLabeledListBoxItem(QWidget* parent) : TDefaultListBoxItem(parent) {
    TopArea->resize(TopArea->width(), 30);
    LeftArea->resize(15, LeftArea->height());
    RightArea->resize(15, RightArea->height());
    // With a caption of 30 and an empty bottom area, 45 remain for the field.
    resize(width(), 75);
    TopLabel = new TDefaultLabel(TopArea);
    TopLabel->setFont(DefaultFont(18, true));
    TopLabel->SetVertTextAlign(Qt::AlignBottom);
    SetOuterMargins(TopLabel, QMargins(0, 0, 0, 2));
    SetAlign(TopLabel, TAlign::Client);
    Realign();
}

// ---------------------------------------------------------------- text item

TTextListBoxItem::TTextListBoxItem(QWidget* parent) : TDefaultListBoxItem(parent) {
    ClientLabel = new TDefaultLabel(ClientArea);
    ClientLabel->SetMargins(5);
    ClientLabel->setFont(DefaultFont(18));
    SetAlign(ClientLabel, TAlign::Client);

    BottomLabel = new TDefaultLabel(BottomArea);
    BottomLabel->SetVertTextAlign(Qt::AlignTop);
    BottomLabel->SetMargins(5);
    BottomLabel->setFont(DefaultFont(14));
    SetAlign(BottomLabel, TAlign::Client);

    // On the background rather than in the (10 wide) left area, so the 32 x 32
    // picture is not clipped; the left area starts at the background's origin.
    LeftImage = new TStyleImage(Background);
    LeftImage->setGeometry(4, 14, 32, 32);
    Realign();
}

// Visibility of the detail line depends on the selection at the moment of the call, so a selection
// change shows only after calling this again. A caller that wants a MinHeight must set it
// afterwards, before SetAutoHeight.
void TTextListBoxItem::SetDefaultProperties() {
    TDefaultListBoxItem::SetDefaultProperties();
    MinHeight = 0;
    const TDefaultListBox* list = GetListBox();
    const bool show = (list && list->ShowDetails) || IsSelected();
    if (BottomLabel->isVisibleTo(BottomArea) != show)
        BottomLabel->setVisible(show);
}

// A list 400 wide with side areas of 40 each gives 320. The item's own width serves only when
// there is no list.
int TTextListBoxItem::MeasureWidth() const {
    const int listWidth = GetListBox() ? GetListBox()->ClientWidth() : width();
    return listWidth - LeftArea->width() - RightArea->width();
}

// Parts not chosen by the mode keep their present height. For an item of 100 with top 20 and
// bottom 15, the main text has 65; mode 2 with a detail line measured at 30 gives 20 + 65 + 30 =
// 115.
void TTextListBoxItem::SetAutoHeight(int mode) {
    const int t = TopArea->isVisibleTo(Background) ? TopArea->height() : 0;
    int b = BottomArea->isVisibleTo(Background) ? BottomArea->height() : 0;
    int c = height() - t - b;
    const double w = MeasureWidth();
    if (mode == 1 || mode == 3)
        c = static_cast<int>(ClientLabel->GetAutoHeight(MinHeight, w));
    if (mode == 2 || mode == 3) {
        b = 0;
        // An empty detail line takes no room, even when it is switched on.
        if (BottomLabel->isVisibleTo(BottomArea) && !TrimText(BottomLabel->text()).isEmpty())
            b = static_cast<int>(BottomLabel->GetAutoHeight(MinHeight, w));
    }
    // Resized directly, since SetItemHeight realigns once both heights are known.
    BottomArea->resize(BottomArea->width(), b);
    SetItemHeight(t + c + b);
}

void TTextListBoxItem::SetTopLabelText(const QString& text, const QColor& fontColor, int height) {
    if (!TopLabel) {
        TopLabel = new TDefaultLabel(TopArea);
        TopLabel->SetVertTextAlign(Qt::AlignBottom);
        SetOuterMargins(TopLabel, QMargins(10, 0, 0, 2));
        TopLabel->setFont(DefaultFont(18, true));
        SetFontColor(TopLabel, fontColor);
        SetAlign(TopLabel, TAlign::Client);
        TopLabel->show(); // the item may already be on screen
    }
    TopLabel->SetText(text);
    // The old header height is taken off before the new one is added, so repeated calls don't
    // accumulate: an item of 60 grows to 90 with a header of 30, and an empty text brings it back
    // to 60.
    const int oldTop = TopArea->height();
    const int newTop = text.isEmpty() ? 0 : height;
    TopArea->resize(TopArea->width(), newTop);
    // The item keeps its content height; the header adds to it.
    SetItemHeight(this->height() - oldTop + newTop);
}

// ---------------------------------------------------------------- click item

TClickListBoxItem::TClickListBoxItem(QWidget* parent) : TTextListBoxItem(parent) {
    LeftArea->resize(40, LeftArea->height());
    RightArea->resize(40, RightArea->height());
    SetRightButton(false);
    QFont f = ClientLabel->font();
    f.setBold(true);
    ClientLabel->setFont(f);
    Realign();
}

// A child added to a parent already on screen stays hidden until shown, hence the explicit show.
// The zero minimum height lets the layout shrink the button to a low row.
void TClickListBoxItem::SetRightButton(bool hasPhotoAction) {
    QAbstractButton* button = nullptr;
    if (hasPhotoAction)
        button = new TDefaultButton(RightArea);
    else
        button = new TDefaultSpeedButton(RightArea);
    button->setMinimumHeight(0);
    SetAlign(button, TAlign::Client);
    button->show();
    button->raise();
    RightButton = button;
    Realign();
}

// A null RightButton fails both casts, so nothing happens.
void TClickListBoxItem::SetButtonImage(const QString& name) {
    if (auto* b = qobject_cast<TDefaultButton*>(RightButton))
        b->SetImage(name);
    else if (auto* s = qobject_cast<TDefaultSpeedButton*>(RightButton))
        s->SetImage(name);
}

QAction* TClickListBoxItem::RightButtonAction() const {
    if (auto* b = qobject_cast<TDefaultButton*>(RightButton))
        return b->Action();
    if (auto* s = qobject_cast<TDefaultSpeedButton*>(RightButton))
        return s->Action();
    return nullptr;
}

void TClickListBoxItem::ClickRightButton() {
    if (!RightButton)
        return;
    QAction* action = RightButtonAction();
    if (!action) {
        // Emitting the signal directly runs the connected slots without the pressed look of a real
        // click.
        emit RightButton->clicked(false);
        return;
    }
    SetWidgetTag(action, WidgetTag(this));
    SetActionTarget(action, ListBoxModus ? static_cast<QObject*>(GetListBox()) : static_cast<QObject*>(this));
    // The action may be deleted during the delay, which the guarded pointer reveals as null.
    QPointer<QAction> guarded(action);
    // Runs after the current event, and only while this item still exists (the
    // list keeps the widget of a row with a pending action).
    ++pendingClicks_;
    QTimer::singleShot(100, this, [this, guarded] {
        // Counted down before the check, so a vanished action doesn't leave the row marked as
        // pending. Each click starts its own timer and is counted separately.
        --pendingClicks_;
        if (!guarded)
            return;
        emit ActionStarted(guarded);
        try {
            guarded->trigger();
        } catch (...) {
            // An action's failure must not take the list down.
        }
    });
}

// Visibility is asked relative to the item, so a button hidden on purpose blocks the action while
// a hidden ancestor of the item does not.
void TClickListBoxItem::ItemDblClick() {
    if (RightButton && RightButton->isVisibleTo(this))
        ClickRightButton();
}
