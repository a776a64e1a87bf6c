/*
 * Builds list rows that carry an input control or a picture. The simple field items put their
 * control into the client area and leave the rest to the base class. Radio and check items watch
 * their left area through an event filter: a tap there changes the state, and SetSelection brings
 * picture, dependent fields and signal into line with it. The check item can also grow by a memo
 * below its text, and the image item derives its height from the picture shown and the list's
 * width.
 */
#include "widgets/inputlistitems.h"

#include "widgets/alignlayout.h"
#include "widgets/containers.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/signumbox.h"
#include "widgets/simplewidgets.h"
#include "widgets/styleimages.h"
#include "widgets/textsettings.h"

#include <QEvent>
#include <QFileInfo>
#include <QMouseEvent>

namespace {

// True for a tap (left button released inside) on `watched`.
bool IsTap(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* me = static_cast<QMouseEvent*>(event);
    auto* w = qobject_cast<QWidget*>(watched);
    // The position is relative to the watched widget, so a finger that slides off before release
    // does not count as a tap.
    return w && me->button() == Qt::LeftButton && w->rect().contains(me->position().toPoint());
}

// The left area takes the press too, so the tap is not also a tap on the item.
bool IsPress(QEvent* event) {
    return event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
}

} // namespace

// ---------------------------------------------------------------- field items

TEditListBoxItem::TEditListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    Edit = new TDefaultEdit(ClientArea);
    Edit->setGeometry(0, 0, 300, 30);
    LeftImage = new TStyleImage(Background); // not clipped by the 15-wide left area
    LeftImage->setGeometry(4, 14, 32, 32);
}

TMemoListBoxItem::TMemoListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    Memo = new TDefaultMemo(ClientArea);
    Memo->SetWordWrap(true);
    SetAlign(Memo, TAlign::Client);
    SetBottomHeight(10);
}

TComboBoxListBoxItem::TComboBoxListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    ComboBox = new TDefaultComboBox(ClientArea);
    ComboBox->setGeometry(0, 0, 300, 30);
}

TCalendarListBoxItem::TCalendarListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    Calendar = new TDefaultCalendar(ClientArea);
    SetAlign(Calendar, TAlign::Client);
    SetBottomHeight(10);
}

TDateTimeEditListBoxItem::TDateTimeEditListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    DateTimeEdit = new TDateTimeEdit(ClientArea);
    DateTimeEdit->setGeometry(0, 0, 300, 30);
}

TSignumBoxListBoxItem::TSignumBoxListBoxItem(QWidget* parent) : TLabeledListBoxItem(parent) {
    LeftArea->resize(10, LeftArea->height());
    RightArea->resize(10, RightArea->height());
    BottomArea->resize(BottomArea->width(), 10);
    SignumBox = new TSignumBox(ClientArea);
    SetAlign(SignumBox, TAlign::Client);
    // 30 x 30 (the top area's height) rather than 24 x 24, so a finger can hit it.
    SignumClearBtn = new TDefaultSpeedButton(TopArea);
    // The x of -30 keeps the button out of sight until the first resize of the top area, when the
    // event filter moves it to the right edge.
    SignumClearBtn->setGeometry(-30, 0, 30, 30);
    SignumClearBtn->SetImage(QStringLiteral("delete"));
    TopArea->installEventFilter(this);
    connect(SignumClearBtn, &QAbstractButton::clicked, this, &TSignumBoxListBoxItem::SignumClearBtnClick);
    // The areas were resized by hand above, so the item has to be laid out again.
    Realign();
}

void TSignumBoxListBoxItem::SignumClearBtnClick() {
    SignumBox->Clear(SignumBox->BackColor);
}

bool TSignumBoxListBoxItem::eventFilter(QObject* watched, QEvent* event) {
    // Anchored to the top and right edges of the top area.
    if (watched == TopArea && event->type() == QEvent::Resize)
        SignumClearBtn->move(TopArea->width() - SignumClearBtn->width(), 0);
    return TLabeledListBoxItem::eventFilter(watched, event);
}

// ---------------------------------------------------------------- radio item

TRadioListBoxItem::TRadioListBoxItem(QWidget* parent) : TTextListBoxItem(parent) {
    // Qt clips children to their parent: the area is made as wide as the mark needs.
    SetLeftWidth(40);
    LeftArea->installEventFilter(this);
}

// Also callable from code. Checking makes this the list's SelectedItem, while unchecking leaves
// SelectedItem alone. The picture is loaded on each call, but CheckedChanged goes out only when
// the state differs.
void TRadioListBoxItem::SetSelection(bool checked) {
    const bool changed = checked_ != checked;
    checked_ = checked;
    if (checked) {
        if (TDefaultListBox* list = GetListBox())
            list->SelectedItem = this;
    }
    LoadStyleImage(LeftImage, checked ? QStringLiteral("rb_checked") : QStringLiteral("rb_unchecked"));
    if (changed)
        emit CheckedChanged(checked);
}

// A tap on a checked item does nothing, so a group cannot be emptied by tapping. The others of the
// same RadioGroup are unchecked before this one is checked, so their CheckedChanged(false) arrives
// before this item's CheckedChanged(true).
void TRadioListBoxItem::RBClick() {
    if (checked_)
        return;
    if (TDefaultListBox* list = GetListBox()) {
        for (int i = 0; i < list->Count(); ++i) {
            // Radio items always have their widgets; data rows are text or click lines.
            auto* other = qobject_cast<TRadioListBoxItem*>(list->BuiltItem(i));
            if (other && other != this && other->RadioGroup == RadioGroup)
                other->SetSelection(false);
        }
    }
    SetSelection(true);
}

bool TRadioListBoxItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LeftArea) {
        if (IsTap(watched, event)) {
            RBClick();
            return true;
        }
        // The press is consumed as well; otherwise the item would see a press whose release it
        // never gets.
        if (IsPress(event))
            return true;
    }
    return TTextListBoxItem::eventFilter(watched, event);
}

// ---------------------------------------------------------------- check item

TCheckListBoxItem::TCheckListBoxItem(QWidget* parent) : TTextListBoxItem(parent) {
    SetLeftWidth(40);
    QFont f = ClientLabel->font();
    f.setBold(true);
    ClientLabel->setFont(f);
    SetSelection(false);
    LeftArea->installEventFilter(this);
}

bool TCheckListBoxItem::IsMemoOpen() const {
    return memoOpen_;
}

void TCheckListBoxItem::SetSelection(bool checked) {
    const bool changed = checked_ != checked;
    checked_ = checked;
    LoadStyleImage(LeftImage, checked ? QStringLiteral("cb_checked") : QStringLiteral("cb_unchecked"));
    if (Edit) {
        if (!checked) {
            // The text has to be saved before clear(), or there would be nothing to put back on
            // the next tick.
            DefaultEditValue = Edit->text();
            Edit->clear();
        } else if (Edit->text().isEmpty()) {
            Edit->setText(DefaultEditValue);
        }
        Edit->setVisible(checked);
    }
    if (MemoBtn) {
        if (!checked && MemoBtn->isChecked()) {
            // setChecked() does not emit clicked, so the handler is called by hand. It finds the
            // button up and the memo still open, and takes the memo's height off the item again.
            MemoBtn->setChecked(false);
            MemoBtnClick();
        }
        MemoBtn->setVisible(checked);
    }
    if (changed)
        emit CheckedChanged(checked);
}

// The first call decides the layout: once Edit exists, later calls return even if withMemo
// differs. The width of 98 holds the 48 wide field and the 48 wide button at x 50; 49 is enough
// for the field alone.
void TCheckListBoxItem::SetEditControl(bool withMemo) {
    if (Edit)
        return;
    Edit = new TDefaultEdit(RightArea);
    SetRightWidth(withMemo ? 98 : 49);
    Edit->setGeometry(0, 10, 48, 40);
    Edit->setFont(ClientLabel->font());
    SetFontColor(Edit, FontColor(ClientLabel));
    Edit->setVisible(false);
    if (withMemo) {
        MemoBtn = new TDefaultButton(RightArea);
        MemoBtn->setCheckable(true);
        MemoBtn->setMinimumHeight(0);
        MemoBtn->SetStyleLookup(QStringLiteral("drawertoolbutton"));
        MemoBtn->setGeometry(50, 2, 48, 48);
        MemoBtn->setVisible(false);
        connect(MemoBtn, &QAbstractButton::clicked, this, &TCheckListBoxItem::MemoBtnClick);
        Memo = new TDefaultMemo(BottomArea);
        Memo->resize(Memo->width(), 60);
        SetAlign(Memo, TAlign::Top);
        // The memo starts closed, so it must not take taps or the focus until MemoBtnClick opens
        // it.
        Memo->SetHitTest(false);
        Memo->show(); // created after the item may already be on screen
    }
    // The new fields follow the present tick.
    if (checked_ && Edit->text().isEmpty())
        Edit->setText(DefaultEditValue);
    Edit->setVisible(checked_);
    if (MemoBtn)
        MemoBtn->setVisible(checked_);
}

// Brings the memo into line with the button's checked state. It returns when both already agree,
// so that the height is not added or taken off twice.
void TCheckListBoxItem::MemoBtnClick() {
    if (!MemoBtn || !Memo)
        return;
    const bool open = MemoBtn->isChecked();
    if (open == memoOpen_)
        return;
    memoOpen_ = open;
    BottomArea->setVisible(open);
    Memo->SetHitTest(open);
    if (open) {
        // A memo of 60 gives 70, so an item of 60 is set to 130; closing takes the same 70 off
        // again.
        const int b = Memo->height() + 10;
        BottomArea->resize(BottomArea->width(), b);
        SetItemHeight(height() + b);
        if (AfterMemoBtnClick)
            AfterMemoBtnClick(Memo);
    } else {
        // The bottom area's height must be read before the next line sets it to 0, or the item
        // would stay tall.
        SetItemHeight(height() - BottomArea->height());
        BottomArea->resize(BottomArea->width(), 0);
        if (AfterMemoBtnClick)
            AfterMemoBtnClick(nullptr);
    }
}

bool TCheckListBoxItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == LeftArea) {
        if (IsTap(watched, event)) {
            CBClick();
            return true;
        }
        if (IsPress(event))
            return true;
    }
    return TTextListBoxItem::eventFilter(watched, event);
}

// ---------------------------------------------------------------- image item

TImageListBoxItem::TImageListBoxItem(QWidget* parent) : TTextListBoxItem(parent) {
    Image = new TDefaultImage(ClientArea);
    // Taps pass through the picture to the widgets beneath it.
    Image->setAttribute(Qt::WA_TransparentForMouseEvents);
    SetAlign(Image, TAlign::Client);
    LeftArea->resize(20, LeftArea->height());
    RightArea->resize(20, RightArea->height());
    TopArea->resize(TopArea->width(), 10);
    BottomArea->resize(BottomArea->width(), 10);
    Realign();
}

// Can be called repeatedly: the widths are set each time, the buttons are made once. The widths
// come first because each button takes its size from its area, so 40 gives a button of 36 with 2
// to spare on either side.
void TImageListBoxItem::SetImageChangeBtns() {
    SetLeftWidth(40);
    SetRightWidth(40);
    if (lBtn_)
        return;
    auto make = [this](QWidget* area, const QString& lookup, bool forward) {
        auto* b = new TDefaultSpeedButton(area);
        const int side = area->width() - 4;
        b->setGeometry(2, 0, side, side);
        b->SetStyleLookup(lookup);
        connect(b, &QAbstractButton::clicked, this, [this, forward] { BtnClick(forward); });
        return b;
    };
    lBtn_ = make(LeftArea, QStringLiteral("arrowlefttoolbutton"), false);
    // The first picture is the one shown at the start, so there is nothing to go back to yet.
    lBtn_->setVisible(false);
    rBtn_ = make(RightArea, QStringLiteral("arrowrighttoolbutton"), true);
    rBtn_->setVisible(true);
}

// Drops the earlier pictures first. With an empty name or a missing file the item stays without a
// picture and its height is not recalculated.
void TImageListBoxItem::SetImage(const QString& fileName) {
    Image->ClearImageFiles(ItemColor.isValid() ? ItemColor : QColor(Qt::white));
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        Image->SetImageFile(fileName);
        SetAutoHeight(3);
    }
}

// Takes names separated by "|". For "a|b|c", a is shown through SetImage and b and c are added
// behind it. SetImage has to come first, as it clears the pictures. split() returns at least one
// entry, so first() is valid.
void TImageListBoxItem::SetImages(const QString& fileNames) {
    const QStringList names = fileNames.split(QLatin1Char('|'));
    if (names.size() > 1)
        SetImageChangeBtns();
    SetImage(names.first());
    imageIndex_ = 0;
    for (int i = 1; i < names.size(); ++i)
        AddImage(names.at(i));
}

void TImageListBoxItem::AddImage(const QString& fileName) {
    SetImageChangeBtns();
    SetAutoHeight(3);
    Image->AddImageFile(fileName);
}

void TImageListBoxItem::BtnClick(bool forward) {
    // The index ShowImage returns is kept, not the one asked for. With three pictures, index 0
    // hides the left button, 1 shows both and 2 hides the right one.
    imageIndex_ = Image->ShowImage(forward ? imageIndex_ + 1 : imageIndex_ - 1);
    if (lBtn_)
        lBtn_->setVisible(imageIndex_ > 0);
    if (rBtn_)
        rBtn_->setVisible(imageIndex_ < Image->GetImageCount() - 1);
    SetAutoHeight(3);
}

// Ignores its argument. The base class runs first, then the height is replaced by that of the
// picture scaled to the list's width, plus the top and bottom areas.
void TImageListBoxItem::SetAutoHeight(int) {
    TTextListBoxItem::SetAutoHeight(1);
    // isVisibleTo() counts an area that is not hidden itself even while the item is not yet on
    // screen, where isVisible() would give false.
    const int t = TopArea->isVisibleTo(Background) ? TopArea->height() : 0;
    const int b = BottomArea->isVisibleTo(Background) ? BottomArea->height() : 0;
    const int listWidth = GetListBox() ? GetListBox()->ClientWidth() : width();
    const int pw = Image->GetImageWidth();
    // An 800 x 600 picture in a list 400 wide gives 300, and with areas of 10 and 10 an item of
    // 320. The product is formed in 64 bits because it could exceed an int; a width of 0 gives 0
    // instead of a division by zero.
    const int pic = pw > 0 ? static_cast<int>(static_cast<qint64>(Image->GetImageHeight()) * listWidth / pw) : 0;
    SetItemHeight(t + b + pic);
    if (lBtn_) {
        // Uses the height just set. In the example above the client part is 300, so a button of 36
        // lands at 132 + 10 = 142. Both buttons are made together, so testing one is enough.
        const int clientHeight = height() - t - b;
        const int y = (clientHeight - lBtn_->height()) / 2 + t;
        lBtn_->move(lBtn_->x(), y);
        rBtn_->move(rBtn_->x(), y);
    }
}
