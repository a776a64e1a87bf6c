#pragma once
// Controls whose value the wheel would change (drop-downs, date and time
// edits, calendars) pass the wheel on: the list or screen under them scrolls
// and their value stays as the technician left it. A value changes only by a
// tap, a key or the control's own popup.
class QWidget;

// `widget` and, with `withChildren`, every widget inside it at the time of the
// call let wheel events go on to their parents. Keyboard focus is no longer
// taken by the wheel either.
void PassWheelOn(QWidget* widget, bool withChildren = false);
