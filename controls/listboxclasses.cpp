// Registration of the list box and list item classes with the control factory.
#include "controls/controlfactory.h"
#include "controls/imageitemobject.h"
#include "controls/inputitemobjects.h"
#include "controls/listboxobject.h"
#include "controls/signatureitemobject.h"
#include "controls/textitemobjects.h"

namespace {

// Builds a creator without captures that news a T with no parent, so the caller takes over the
// object. The cast gives the lambda the return type TControlObject* whatever T is, which lets one
// creator type serve all the classes below.
template <class T> TControlObjectCreator make() {
    return [] { return static_cast<TControlObject*>(new T()); };
}

} // namespace

void RegisterListControlClasses() {
    RegisterControlClass(29, make<TListBoxObject>());
    RegisterControlClass(30, make<TTextListBoxItemObject>());
    RegisterControlClass(31, make<TClickListBoxItemObject>());
    RegisterControlClass(32, make<TEditListBoxItemObject>());
    RegisterControlClass(33, make<TMemoListBoxItemObject>());
    RegisterControlClass(34, make<TComboBoxListBoxItemObject>());
    RegisterControlClass(35, make<TRadioListBoxItemObject>());
    RegisterControlClass(36, make<TCheckListBoxItemObject>());
    RegisterControlClass(37, make<TDateTimeEditListBoxItemObject>());
    RegisterControlClass(38, make<TCalendarListBoxItemObject>());
    // Signature and image items share the leading digits 39, so two digits cannot tell them apart;
    // they are registered under three.
    RegisterControlClassByTens(390, make<TSignumBoxListBoxItemObject>());
    RegisterControlClassByTens(391, make<TImageListBoxItemObject>());
}
