#pragma once
// The names of the program's style images: the values screen definitions may
// give as "Image" (the widgets draw them, the scenario lint checks them).
#include <QString>
#include <QStringList>

// The 48 names, in the style book's order.
const QStringList& StyleImageNames();
// True for one of them (case and surrounding blanks do not matter).
bool IsStyleImageName(const QString& name);
