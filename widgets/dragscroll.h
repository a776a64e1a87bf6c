#pragma once
// Dragging with a mouse or a stylus scrolls a list the way a finger does (a
// finger has the list's touch gesture). The press still reaches the widget
// under the pointer at once, so taps, buttons and edits behave as before;
// once the pointer has moved far enough to start a drag, that widget gets a
// release far outside itself (no click, no tap) and the list takes over,
// kinetically, through the area's QScroller.
class QAbstractScrollArea;
class QWidget;

// Drags that start on `area`'s viewport or anything inside it scroll `area`.
void EnableDragScroll(QAbstractScrollArea* area);

// Drags on `widget` (and inside it) stay its own: a signature pad draws.
void KeepOwnDrag(QWidget* widget);
