#pragma once
// List items that hold an input field or a picture. Field items show their
// caption (TopLabel) above the field: edit, memo, combo box, calendar,
// date-time edit and signature pad. Radio, check and image items build on the
// text item.
#include "widgets/listboxitems.h"

#include <functional>

class QPushButton;
class TDateTimeEdit;
class TDefaultCalendar;
class TDefaultComboBox;
class TDefaultEdit;
class TDefaultImage;
class TDefaultMemo;
class TDefaultSpeedButton;
class TDefaultButton;
class TSignumBox;

// Edit field in the client area (not aligned: the control object sizes it, 300 x 30 at first).
class TEditListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TEditListBoxItem(QWidget* parent = nullptr);
    TDefaultEdit* Edit = nullptr;
    TStyleImage* LeftImage = nullptr; // at (4, 14) over the left area, 32 x 32, hidden until loaded
};

// Word-wrapping memo filling the client area; bottom area 10.
class TMemoListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TMemoListBoxItem(QWidget* parent = nullptr);
    TDefaultMemo* Memo = nullptr;
};

// Combo box in the client area (not aligned, 300 x 30 at first).
class TComboBoxListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TComboBoxListBoxItem(QWidget* parent = nullptr);
    TDefaultComboBox* ComboBox = nullptr;
};

// Month calendar filling the client area; bottom area 10.
class TCalendarListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TCalendarListBoxItem(QWidget* parent = nullptr);
    TDefaultCalendar* Calendar = nullptr;
};

// Date and time edit in the client area (not aligned).
class TDateTimeEditListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TDateTimeEditListBoxItem(QWidget* parent = nullptr);
    TDateTimeEdit* DateTimeEdit = nullptr;
};

// Signature pad filling the client area, a clear button at the top right
// (shows "delete"; its click clears the pad to its BackColor until the
// control object connects its own handler — disconnect SignumClearBtn's
// clicked signal from this item first).
class TSignumBoxListBoxItem : public TLabeledListBoxItem {
    Q_OBJECT
public:
    explicit TSignumBoxListBoxItem(QWidget* parent = nullptr);
    TSignumBox* SignumBox = nullptr;
    TDefaultSpeedButton* SignumClearBtn = nullptr;
    void SignumClearBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// One choice of a group: all radio items of a list with the same RadioGroup
// form one group. The left area (40 wide) shows "rb_checked"/"rb_unchecked"
// once SetSelection ran; tapping it checks the item.
class TRadioListBoxItem : public TTextListBoxItem {
    Q_OBJECT
public:
    explicit TRadioListBoxItem(QWidget* parent = nullptr);
    QString RadioGroup;
    bool IsChecked() const { return checked_; }
    // Checked state; when checked the list's SelectedItem becomes this item.
    void SetSelection(bool checked);
    // Tap: unchecks the other items of the group and checks this one (nothing when already checked).
    void RBClick();

signals:
    void CheckedChanged(bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool checked_ = false;
};

// A tick box ("cb_checked"/"cb_unchecked" in the 40-wide left area), optionally
// with a quantity edit on the right and a remark memo that opens below.
class TCheckListBoxItem : public TTextListBoxItem {
    Q_OBJECT
public:
    explicit TCheckListBoxItem(QWidget* parent = nullptr);
    TDefaultEdit* Edit = nullptr; // nullptr until SetEditControl
    TDefaultMemo* Memo = nullptr; // nullptr until SetEditControl(true)
    TDefaultButton* MemoBtn = nullptr;
    QString DefaultEditValue = QStringLiteral("1");
    // Called with the memo when it opens and with nullptr when it closes.
    std::function<void(TDefaultMemo*)> AfterMemoBtnClick;

    bool IsChecked() const { return checked_; }
    // Ticks or unticks. The edit shows only while ticked: unticking keeps its
    // text as DefaultEditValue and empties it, ticking an empty edit puts
    // DefaultEditValue back. Unticking also closes an open memo.
    void SetSelection(bool checked);
    void CBClick() { SetSelection(!checked_); }
    // Quantity edit (right area 49 wide, or 98 with the memo button) and,
    // with `withMemo`, the memo button and a 60-high memo below.
    void SetEditControl(bool withMemo);
    // Opens or closes the memo by the memo button's pressed state.
    void MemoBtnClick();
    bool IsMemoOpen() const;

signals:
    void CheckedChanged(bool checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool checked_ = false;
    bool memoOpen_ = false;
};

// A picture (or a set browsed with two arrow buttons) scaled to the list's width.
class TImageListBoxItem : public TTextListBoxItem {
    Q_OBJECT
public:
    explicit TImageListBoxItem(QWidget* parent = nullptr);
    TDefaultImage* Image = nullptr;

    void SetImageChangeBtns();
    // Clears the picture to ItemColor; loads the file when it exists.
    void SetImage(const QString& fileName);
    // "a.jpg|b.jpg|c.jpg": the first is shown, more than one gives arrow buttons.
    void SetImages(const QString& fileNames);
    void AddImage(const QString& fileName);
    // Steps back (left button) or forward (right button).
    void BtnClick(bool forward);
    // Height := top + bottom + picture height scaled to the list's client width.
    void SetAutoHeight(int mode) override;

    int ImageIndex() const { return imageIndex_; }
    TDefaultSpeedButton* LeftButton() const { return lBtn_; }
    TDefaultSpeedButton* RightButton() const { return rBtn_; }

private:
    TDefaultSpeedButton* lBtn_ = nullptr;
    TDefaultSpeedButton* rBtn_ = nullptr;
    int imageIndex_ = -1;
};
