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
//
// Long lists: AddRow adds a text or click item as plain data (TListRow). Such a
// row gets its item widget only while it is within the visible part plus a
// margin; Item(index) builds it on demand. The current, the selected and the
// clicked item, an item with the focus and one with a pending deferred click
// keep their widgets. Rows far outside the view lose theirs again after the
// event that scrolled them away (never in the middle of a caller's code).
#include "widgets/listrow.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QLineEdit;
class QScrollArea;
class TDefaultListBoxItem;
class TTextListBoxItem;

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
    // Appends a text or click item as data; its widget is built when needed.
    // The row's Height is measured here (at the current client width).
    void AddRow(TListRow row);
    // Makes room for `count` more rows at once (a long fill then grows the list once).
    void ReserveRows(int count);
    int Count() const { return static_cast<int>(rows_.size()); }
    // The item widget at `index`; a data row gets its widget now (nullptr: no such row).
    TDefaultListBoxItem* Item(int index) const;
    // The item widget at `index` when it exists, without building one.
    TDefaultListBoxItem* BuiltItem(int index) const;
    // The row's data (nullptr for items added as widgets).
    const TListRow* Row(int index) const;
    // Tag and item text of the row at `index`, without building its widget.
    int ItemTag(int index) const;
    QString ItemTextAt(int index) const;
    int IndexOf(const TDefaultListBoxItem* item) const;
    // How many item widgets exist at the moment (for tests and benchmarks).
    int BuiltItemCount() const;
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
    // Scrolls the least distance that shows the row at `index` (as ScrollToItem).
    void ScrollToIndex(int index);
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
    friend class TDefaultListBoxItem;
    struct TSlot {
        TDefaultListBoxItem* Widget = nullptr; // the item widget, when built
        std::unique_ptr<TListRow> Row;         // nullptr: an item added as a widget
        int Y = 0;                             // top in the list (layout)
        bool Held = false;                     // built through Item(): kept until the view moves
    };

    void ListBoxChange();
    void ApplyFilter();
    bool Matches(const QString& itemText) const;
    // Called by an item's destructor: the row goes (data rows only lose their widget when the list dropped it).
    void ItemDestroyed(TDefaultListBoxItem* item);
    void Attach(TDefaultListBoxItem* item, int index);
    void Renumber(int from);
    int SlotHeight(const TSlot& slot) const;
    bool SlotHidden(const TSlot& slot) const;
    TDefaultListBoxItem* BuildRow(int index) const;
    void ReleaseRow(int index);
    bool Pinned(const TDefaultListBoxItem* item) const;
    int MeasureRow(TListRow& row) const;
    const TTextListBoxItem* Prototype(bool click) const;
    // Builds the widgets of the rows in view (plus the margin) and plans the release of far ones.
    void UpdateViewRows();
    void TrimRows();
    int FirstRowAt(int y) const;

    QScrollArea* scroll_ = nullptr;
    QWidget* container_ = nullptr;
    QLineEdit* searchBox_ = nullptr;
    mutable std::vector<TSlot> rows_;
    QPointer<TDefaultListBoxItem> current_;
    QTimer trimTimer_;
    mutable TTextListBoxItem* textProto_ = nullptr;
    mutable TTextListBoxItem* clickProto_ = nullptr;
    int heldAt_ = 0; // scroll position when rows were last held
    int updating_ = 0;
    mutable bool laying_ = false;
};
