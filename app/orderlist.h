#pragma once
// The order list (mask 120): list box 2900 filled in code after the screen's
// definitions were built. Up to three grouping levels are opened one after the
// other (queries Q1..Q3 of the list box, each receiving the chosen values),
// then the orders (Q4). Choosing an order starts it and shows mask 200.
//
// State lives in the application's GlobalValues: [2] planned/unplanned switch,
// [30..32] the chosen values of levels 1..3, [38] "1" when the top level had
// exactly one row, [33] the mask to return to after an order ("120").
#include <QString>

class QAbstractButton;
class TDefaultMobileForm;

namespace OrderList {

// What a tap on an order-list item does. Kept apart from the value, so portal
// values that begin with "#" or ":" are never taken as commands.
enum class TCommand { Group, Order, Level1, Level2, Top, Switch };

// Caption colour of a level as a decimal colour number (blue-green-red): 1..3
// the grouping levels, 8 the back-to-top item, 9 the planned/unplanned switch; 0 otherwise.
int GetLevelColor(int level);
// The colour of the detail lines (blue-green-red number).
int DetailColor();

// Fills list box 2900 of the current screen.
void BuildOrderBrowser(TDefaultMobileForm& form);
// The tap on an item's right button.
void OrderBrowserClick(TDefaultMobileForm& form, QAbstractButton* button);

// The command and value an item's button carries.
TCommand ButtonCommand(const QAbstractButton* button);
QString ButtonValue(const QAbstractButton* button);

} // namespace OrderList
