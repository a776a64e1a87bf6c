#pragma once
// Every widget of a screen carries a numeric tag, a tag text and a tag object,
// kept as dynamic properties so any QObject can hold them. The control objects
// write the CType and themselves there; lists find items by tag.
#include <QObject>
#include <QString>

int WidgetTag(const QObject* object); // 0 when never set
void SetWidgetTag(QObject* object, int tag);
QString WidgetTagString(const QObject* object); // empty when never set
void SetWidgetTagString(QObject* object, const QString& text);
QObject* WidgetTagObject(const QObject* object); // nullptr when unset or gone
void SetWidgetTagObject(QObject* object, QObject* tagObject);

class QAction;
// The object an action is run for (the list or the item that triggered it),
// set just before a deferred trigger; nullptr when unset or gone.
QObject* ActionTarget(const QAction* action);
void SetActionTarget(QAction* action, QObject* target);
