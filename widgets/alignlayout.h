#pragma once
// Edge alignment of child widgets, the way screen definitions place things:
// a child aligned to an edge keeps its own height (top/bottom) or width
// (left/right) and takes the rest of the parent's free rectangle across;
// "most" alignments are placed before the plain ones, client alignment gets
// what is left. Outer margins keep space around a child. Siblings without an
// alignment (TAlign::None) keep the position and size code gives them.
//
// SetAlign() installs a watcher on the parent, so it realigns itself whenever
// it or an aligned child is resized, shown or hidden.
#include <QMargins>

class QWidget;

enum class TAlign {
    None,
    Top,
    Left,
    Right,
    Bottom,
    MostTop,
    MostBottom,
    MostLeft,
    MostRight,
    Client,
    HorzCenter, // full width, vertically centred, own height
    VertCenter, // full height, horizontally centred, own width
    Horizontal, // full width, own position and height
    Vertical    // full height, own position and width
};

// Parses the alignment words of the definitions ("none", "top", ..., case-insensitive).
// Returns false for any other word and leaves `align` unchanged.
bool AlignFromName(const QString& name, TAlign& align);

void SetAlign(QWidget* child, TAlign align);
TAlign GetAlign(const QWidget* child);

// Outer margins of a child (space kept between it and its neighbours or the parent edge).
void SetOuterMargins(QWidget* child, const QMargins& margins);
QMargins GetOuterMargins(const QWidget* child);

// Lays out the aligned children of `parent` at once (the watcher does this automatically).
void AlignChildren(QWidget* parent);
