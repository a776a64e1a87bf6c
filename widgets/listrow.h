#pragma once
// TListRow: a text or click item of a list kept as plain data. Long lists
// (the order list, generated lists of a few thousand lines) hold their rows in
// this form; TDefaultListBox builds the item widget (TTextListBoxItem or
// TClickListBoxItem) only while the row is in or near the visible part and
// drops it again when the row has scrolled far away. What a built item changes
// about itself (height, detail line, colour) is copied back before it is dropped.
#include <QColor>
#include <QString>
#include <functional>
#include <memory>

class TTextListBoxItem;
struct TListRow;

// Wiring shared by all rows of one fill (handlers, actions): runs on every item
// built from a row, after the row's data has been applied.
using TListRowSetup = std::function<void(TTextListBoxItem* item, const TListRow& row)>;

struct TListRow {
    // (Members are grouped by size so a row of a long list carries no padding.)
    enum class TKind { Text, Click };
    TKind Kind = TKind::Text;

    int Tag = 0;       // the item's tag (WidgetTag)
    QString TagString; // the item's tag string
    QString ItemValue;
    QString ItemText; // what the search box matches
    QColor ItemColor; // invalid: decided by position, as items do

    QString Caption;     // main text
    QColor CaptionColor; // invalid: the label's own
    QColor DetailColor;
    QString Detail; // detail line
    QString Header; // group header above the item (top area 30 high) when not empty
    QColor HeaderColor;
    int LeftWidth = -1; // -1: the kind's own left area
    int MinHeight = 0;  // MinHeight of the item (the lower bound of its texts' heights)
    // Lower bound of the whole item (the list's ItemHeight for rows that are
    // raised to it, 0 for rows whose texts alone decide).
    int FloorHeight = 0;

    // Click rows: the right button.
    int ButtonTag = 0;
    QString ButtonStyle; // style lookup; empty: the button's own
    QString ButtonTagString;
    QString CommandValue; // free for the filler
    int Command = 0;      // free for the filler (what the button does)

    // Kept by the list: the measured height of the item and of its detail line.
    int Height = 0;
    int DetailHeight = 0;

    bool Selectable = false;
    bool DetailVisible = false;
    bool ListBoxModus = false; // click rows
    bool ButtonVisible = true; // click rows
    bool FilteredOut = false;  // kept by the list

    std::shared_ptr<const TListRowSetup> Setup;
};
