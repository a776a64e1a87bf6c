#pragma once
// Every element of a screen carries a numeric tag, a tag text and a tag object; an
// action also carries the object it is run for. They are kept in a table beside the
// objects rather than as dynamic properties: setting a dynamic property first compares
// its name with every static property of the class and sends an event, which made
// tagging a large share of a screen build. An entry goes with its object.
#include <QString>

class QObject;

int WidgetTag(const QObject* object); // 0 when never set
void SetWidgetTag(QObject* object, int tag);
QString WidgetTagString(const QObject* object); // empty when never set
void SetWidgetTagString(QObject* object, const QString& text);
QObject* WidgetTagObject(const QObject* object); // nullptr when unset or gone
void SetWidgetTagObject(QObject* object, QObject* tagObject);
QObject* ObjectTarget(const QObject* object); // nullptr when unset or gone
void SetObjectTarget(QObject* object, QObject* target);
