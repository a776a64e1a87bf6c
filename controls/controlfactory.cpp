/*
 * Maps a numeric control type to the creator of its object. Registration fills two tables in one
 * shared registry, and creation looks first in the table keyed by type div 10, then in the one
 * keyed by type div 100. Registration must therefore come before the first creation that needs it.
 */
#include "controls/controlfactory.h"

#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "controls/listboxobject.h"
#include "controls/textobjects.h"
#include "controls/webbrowserobject.h"

#include <QHash>

namespace {

struct TRegistry {
    QHash<int, TControlObjectCreator> Hundreds;
    QHash<int, TControlObjectCreator> Tens;
};

TRegistry& registry() {
    // Built on the first call, so registrations made during static initialisation already find it.
    static TRegistry r;
    return r;
}

template <class T> TControlObjectCreator make() {
    // The cast gives the lambda the base pointer type; the caller owns the new object.
    return [] { return static_cast<TControlObject*>(new T()); };
}

} // namespace

void RegisterControlClass(int hundreds, TControlObjectCreator creator) {
    registry().Hundreds.insert(hundreds, std::move(creator));
}

void RegisterControlClassByTens(int tens, TControlObjectCreator creator) {
    registry().Tens.insert(tens, std::move(creator));
}

void UnregisterControlClassByTens(int tens) {
    registry().Tens.remove(tens);
}

TControlObject* CreateControlObject(int cType) {
    // Integer division rounds towards zero, so without this test -5 would give key 0 and create
    // the class registered there.
    if (cType < 0)
        return nullptr;
    const TRegistry& r = registry();
    // For 1234 the keys are 123 here and 12 below. A missing key yields an empty function, which
    // the tests treat as not registered.
    TControlObjectCreator creator = r.Tens.value(cType / 10);
    if (!creator)
        creator = r.Hundreds.value(cType / 100);
    if (!creator)
        return nullptr;
    TControlObject* obj = creator();
    if (obj)
        obj->CType = cType;
    return obj;
}

void RegisterStandardControlClasses() {
    RegisterControlClass(0, make<TControlObject>());
    RegisterControlClass(1, make<TTabControlObject>());
    RegisterControlClass(2, make<TTabItemObject>());
    RegisterControlClass(3, make<TPanelObject>());
    RegisterControlClass(5, make<TPopupObject>());
    RegisterControlClass(9, make<TImageControlObject>());
    RegisterControlClass(10, make<TLabelObject>());
    RegisterControlClass(19, make<TWebBrowserObject>());
    RegisterControlClass(20, make<TButtonObject>());
    RegisterControlClass(21, make<TSpeedButtonObject>());
    RegisterControlClass(22, make<TCornerButtonObject>());
    RegisterControlClass(23, make<TProgressBarObject>());
    RegisterListControlClasses();
}
