#include "widgets/widgettags.h"

#include <QAction>
#include <QPointer>
#include <QVariant>

namespace {
constexpr const char* kTag = "Tag";
constexpr const char* kTagString = "TagString";
constexpr const char* kTagObject = "TagObject";
} // namespace

int WidgetTag(const QObject* object) {
    return object ? object->property(kTag).toInt() : 0;
}

void SetWidgetTag(QObject* object, int tag) {
    if (object)
        object->setProperty(kTag, tag);
}

QString WidgetTagString(const QObject* object) {
    return object ? object->property(kTagString).toString() : QString();
}

void SetWidgetTagString(QObject* object, const QString& text) {
    if (object)
        object->setProperty(kTagString, text);
}

QObject* WidgetTagObject(const QObject* object) {
    if (!object)
        return nullptr;
    // Stored as a guarded pointer so a freed tag object reads as nullptr.
    return object->property(kTagObject).value<QPointer<QObject>>().data();
}

void SetWidgetTagObject(QObject* object, QObject* tagObject) {
    if (object)
        object->setProperty(kTagObject, QVariant::fromValue(QPointer<QObject>(tagObject)));
}

QObject* ActionTarget(const QAction* action) {
    return action ? action->property("Target").value<QPointer<QObject>>().data() : nullptr;
}

void SetActionTarget(QAction* action, QObject* target) {
    if (action)
        action->setProperty("Target", QVariant::fromValue(QPointer<QObject>(target)));
}
