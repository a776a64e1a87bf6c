#pragma once
// Every widget of a screen carries a numeric tag, a tag text and a tag object
// (common/objecttags.h, usable on any QObject). The control objects write the
// CType and themselves there; lists find items by tag.
#include "common/objecttags.h"

class QAction;
// The object an action is run for (the list or the item that triggered it),
// set just before a deferred trigger; nullptr when unset or gone.
QObject* ActionTarget(const QAction* action);
void SetActionTarget(QAction* action, QObject* target);
