/*
 * Downcasts a QObject by Qt's own widget flag, without RTTI; null yields nullptr.
 */
#include "widgets/widgetof.h"

#include <QWidget>

QWidget* WidgetOf(QObject* object) {
    return object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
}
