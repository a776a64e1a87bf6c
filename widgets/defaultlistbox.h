#pragma once
// TDefaultListBox: the scrolling list of a screen. It stacks its items
// (TDefaultListBoxItem and descendants) top to bottom at their own heights and
// the list's width, scrolls kinetically by touch, keeps one current item
// (ItemIndex) and paints selection and alternating colours through the items'
// SetDefaultProperties. An optional search box above the items filters them by
// their ItemText.
//
// Item ownership: AddItem/InsertItem reparent the item into the list; Clear()
// deletes all items; deleting an item removes it from the list.
#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QScrollArea;
class TDefaultListBoxItem;

class TDefaultListBox : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultListBox(QWidget* parent = nullptr);
    ~TDefaultListBox() override;

    QPointer<TDefaultListBoxItem> ClickedItem;           // click item last tapped while its right button showed
    QPointer<TDefaultListBoxItem> SelectedItem;          // item shown as selected (radio items set it when checked)
    QColor SelectedItemColor = QColor(0x87, 0xCE, 0xFA); // light sky blue
    QColor ItemColor1 = QColor(0xFF, 0xFF, 0xFF);        // odd positions (white)
    QColor ItemColor2 = QColor(0xD3, 0xD3, 0xD3);        // even positions, the first item (light grey)
    int ItemHeight = 60;                                 // minimum item height
    int ItemType = 0;                                    // kind of generated items (set by the list object)
    bool ShowDetails = false;                            // detail lines of all text items visible
    bool HasScrollItem = false;

    // Items.
    void AddItem(TDefaultListBoxItem* item);
    void InsertItem(int index, TDefaultListBoxItem* item);
    int Count() const { return items_.size(); }
    TDefaultListBoxItem* Item(int index) const;
    int IndexOf(const TDefaultListBoxItem* item) const;
    // Moves `item` to `newIndex`; the current item stays the same item.
    void MoveItem(TDefaultListBoxItem* item, int newIndex);
    // The first item, in list order, whose tag (WidgetTag) equals `id`; nullptr when none.
    TDefaultListBoxItem* GetItem(int id) const;
    // Forgets ClickedItem and SelectedItem, scrolls to the top and deletes all items.
    void Clear();

    // Current item (-1: none). Setting it runs the change handling and emits Change.
    int ItemIndex() const;
    void SetItemIndex(int index);

    // Double tap: runs the right button of ClickedItem when it is a click item.
    void ListBoxGesture();

    // Creates the search box on first use; shows or hides it and empties it.
    void SetSearchBox(bool visible);
    QLineEdit* SearchBox() const { return searchBox_; }

    // Suspends the item layout (nested); the last EndUpdate lays out once.
    void BeginUpdate() { ++updating_; }
    void EndUpdate();

    // The width items are laid out at (the list's client width).
    int ClientWidth() const;
    int VerticalScrollPosition() const;
    void SetVerticalScrollPosition(int position);
    void ScrollToItem(TDefaultListBoxItem* item);
    QScrollArea* ScrollArea() const { return scroll_; }

    // Lays the items out now (normally automatic).
    void LayoutItems();

    // Called by items on a tap (release without drag).
    void ItemTapped(TDefaultListBoxItem* item);

signals:
    // The current item changed (after the change handling ran).
    void Change(int itemIndex);
    // An item was tapped (after selection and its ItemClick).
    void ItemClicked(TDefaultListBoxItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ListBoxChange();
    void ApplyFilter();
    void ForgetItem(QObject* item);

    QScrollArea* scroll_ = nullptr;
    QWidget* container_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    QList<TDefaultListBoxItem*> items_;
    QPointer<TDefaultListBoxItem> current_;
    int updating_ = 0;
    bool laying_ = false;
};
