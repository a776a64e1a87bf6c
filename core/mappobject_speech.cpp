// Speech input: the click handler of the list items' microphone buttons.
#include "common/objecttags.h"
#include "core/mappobject.h"
#include "core/speechobject.h"

#include <QMetaObject>
#include <QObject>

void TMAppObject::SpeechListen(QObject* sender) {
    if (!SpeechObject || !sender || !sender->inherits("TDefaultSpeedButton"))
        return;
    SpeechObject->AEdit = nullptr;
    SpeechObject->AMemo = nullptr;
    try {
        // The button's tag object (common/objecttags.h) is the list item whose
        // field is dictated into; its speech set-up sets the result mode, starts
        // listening and names its field.
        QObject* item = WidgetTagObject(sender);
        if (item && item->inherits("TListBoxItemObject"))
            QMetaObject::invokeMethod(item, "SetSpeechMode", Qt::DirectConnection);
    } catch (...) {
    }
}
