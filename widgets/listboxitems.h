#pragma once
// List items: a coloured background with five layout areas (left and right
// across the full height, top and bottom between them, the client area in the
// middle) into which each kind puts its labels, images, buttons and fields.
//   TDefaultListBoxItem  - the base (height 60, not selectable)
//   TLabeledListBoxItem  - caption (TopLabel) above an input field (height 75)
//   TTextListBoxItem     - main text, detail line, group header, left image
//   TClickListBoxItem    - a text item with a right-hand action button
#include <QColor>
#include <QPointer>
#include <QWidget>

#include "widgets/defaultlistbox.h" // GetListBox() reads a guarded pointer to it

class QAbstractButton;
class QAction;
class TDefaultLabel;
class TDefaultLayout;
class TDefaultListBox;
class TRectangle;
class TStyleImage;

class TDefaultListBoxItem : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultListBoxItem(QWidget* parent = nullptr);
    ~TDefaultListBoxItem() override;

    TRectangle* Background = nullptr;
    TDefaultLayout* TopArea = nullptr;
    TDefaultLayout* BottomArea = nullptr;
    TDefaultLayout* LeftArea = nullptr;
    TDefaultLayout* RightArea = nullptr;
    TDefaultLayout* ClientArea = nullptr;

    QString ItemValue; // the item's value (key)
    QColor ItemColor;  // own background when not selected; invalid = not decided yet
    bool Selectable = false;
    QString ItemText; // what the list's search box matches

    // Area sizes (the areas keep their alignment; hidden areas take no space).
    void SetTopHeight(int height);
    void SetBottomHeight(int height);
    void SetLeftWidth(int width);
    void SetRightWidth(int width);
    void SetItemHeight(int height);
    // Fill colour of the background.
    void SetBackgroundColor(const QColor& color);
    QColor BackgroundColor() const;

    // Decides ItemColor once (ItemColor1 of the list at odd positions, ItemColor2
    // at even ones), paints the selection colour or ItemColor, and raises the
    // item to the list's ItemHeight.
    virtual void SetDefaultProperties();
    // A tap on the item: the list's ClickedItem becomes this item when it is a
    // click item with a visible right button, else nullptr.
    virtual void ItemClick();
    virtual void ItemDblClick() {}

    // Moves the item to `newIndex` in its list; the current item stays the same item.
    void SetIndex(int newIndex);
    TDefaultListBox* GetListBox() const { return list_; }
    bool IsSelected() const;

    // Lays out background, areas and their aligned children now.
    virtual void Realign();
    void SetFilteredOut(bool filteredOut);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TDefaultListBox;
    friend class TClickListBoxItem;
    QPointer<TDefaultListBox> list_;
    int index_ = -1;        // position in list_, kept by the list
    int pendingClicks_ = 0; // deferred right-button actions not yet run
    QPoint pressPos_;
    bool pressed_ = false;
    bool filteredOut_ = false;
};

class TLabeledListBoxItem : public TDefaultListBoxItem {
    Q_OBJECT
public:
    explicit TLabeledListBoxItem(QWidget* parent = nullptr);
    TDefaultLabel* TopLabel = nullptr; // caption, bold 18, text at the bottom of the top area
};

class TTextListBoxItem : public TDefaultListBoxItem {
    Q_OBJECT
public:
    explicit TTextListBoxItem(QWidget* parent = nullptr);

    TDefaultLabel* ClientLabel = nullptr; // main text, 18
    TDefaultLabel* BottomLabel = nullptr; // detail line, 14, in the bottom area
    TDefaultLabel* TopLabel = nullptr;    // group header; nullptr until SetTopLabelText
    TStyleImage* LeftImage = nullptr;     // at (4, 14) over the left area, 32 x 32, shown once loaded
    int MinHeight = 0;

    // Base behaviour, MinHeight := 0, and the detail line shows when the list's
    // ShowDetails is on or the item is selected.
    void SetDefaultProperties() override;
    // Fits the height to the texts: mode 1 the main text, 2 the detail line
    // (an empty or hidden detail line takes no height), 3 both, 0 nothing.
    virtual void SetAutoHeight(int mode);
    // Group header or caption above the item: the top area gets `height` when
    // `text` is non-empty, else 0. The colour applies when the label is created.
    void SetTopLabelText(const QString& text, const QColor& fontColor, int height);

    // Width the labels are measured at: the list's client width minus left and right areas.
    int MeasureWidth() const;
};

class TClickListBoxItem : public TTextListBoxItem {
    Q_OBJECT
public:
    explicit TClickListBoxItem(QWidget* parent = nullptr);

    QAbstractButton* RightButton = nullptr; // TDefaultSpeedButton, or TDefaultButton for photo actions
    QPointer<QAction> ItemAction;           // kept for the control object; not used here
    bool ListBoxModus = false;              // generated by its list: actions target the list

    // A new right button (push button when `hasPhotoAction`, else speed button),
    // client-aligned in the right area without text. A second call puts the new
    // one over the first.
    void SetRightButton(bool hasPhotoAction);
    // The style image `name` in the right button.
    virtual void SetButtonImage(const QString& name);
    // Runs the item's action as if the right button had been pressed: without an
    // action the button's click runs at once; otherwise the action gets the
    // item's tag (WidgetTag) and its target (ActionTarget: the list in
    // ListBoxModus, else the item) and is triggered 100 ms later on the UI
    // thread — dropped when the item is gone by then.
    void ClickRightButton();
    // Double tap on the item: ClickRightButton, when the right button is visible.
    void ItemDblClick() override;
    QAction* RightButtonAction() const;

signals:
    // Emitted just before the deferred action is triggered.
    void ActionStarted(QAction* action);
};
