/*
 * Connects a single item widget with its list and applies the definition to it and its five areas.
 * SetParentControl registers the object and inserts the widget; SetControlProperties should
 * follow, because it works out the item's position within that list. The widget is reached through
 * a checked cast of Control, so a missing or different one is skipped.
 */
#include "controls/listitemobject.h"

#include "controls/listboxobject.h"
#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "core/speechobject.h"
#include "widgets/containers.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"

TListBoxItemObject::TListBoxItemObject(QObject* parent) : TControlObject(parent) {}

TListBoxObject* TListBoxItemObject::ListObject() const {
    return listObject_;
}

TDefaultListBoxItem* TListBoxItemObject::Item() const {
    return qobject_cast<TDefaultListBoxItem*>(Control.data());
}

void TListBoxItemObject::SetParentControl(TControlObject* parentControlObject) {
    auto* list = qobject_cast<TListBoxObject*>(parentControlObject);
    if (!list) {
        TControlObject::SetParentControl(parentControlObject);
        return;
    }
    // A widget that would end up inside itself is refused before anything is registered.
    if (WouldLoop(Control, list->ListBox))
        return;
    listObject_ = list;
    // Registering comes first, as it may destroy an older object with the same CType. The check
    // below then keeps a repeated call from inserting the widget twice.
    list->AddItemObject(this);
    if (TDefaultListBoxItem* item = Item(); item && list->ListBox && item->GetListBox() != list->ListBox)
        list->ListBox->AddItem(item);
}

void TListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    TDefaultListBoxItem* item = Item();
    // Calls for a part or with a prefix end after the base has handled them; only the main call
    // goes on to the areas.
    if (aControl || !paramPraefix.isEmpty() || !item)
        return;
    TControlObject::SetControlProperties(item->TopArea, TopKey);
    TControlObject::SetControlProperties(item->BottomArea, BottomKey);
    TControlObject::SetControlProperties(item->LeftArea, LeftKey);
    TControlObject::SetControlProperties(item->RightArea, RightKey);
    TControlObject::SetControlProperties(item->ClientArea, ClientKey);
    item->SetDefaultProperties();
    const QString color = GetParam(sColor);
    if (!color.isEmpty())
        PaintItem(ArgbColor(GetColor(color)));
    const TDefaultListBox* list = item->GetListBox();
    const int current = list ? list->IndexOf(item) : 0;
    // Without an Index parameter the current position is the default, so the item is not moved.
    const int index = ParamInt(QStringLiteral("Index"), current);
    if (index != current)
        item->SetIndex(index);
    item->Selectable = GetParam(QStringLiteral("Selectable")) == TrueFlag;
    item->Realign();
}

void TListBoxItemObject::PaintItem(const QColor& color) {
    TDefaultListBoxItem* item = Item();
    if (!item)
        return;
    item->ItemColor = color;
    // A selected item keeps its highlight; the new colour is only remembered in ItemColor.
    if (!item->IsSelected())
        item->SetBackgroundColor(color);
}

void TListBoxItemObject::SetItemColor(const QString& colorList) {
    PaintItem(ArgbColor(GetColor(colorList)));
}

void TListBoxItemObject::SetItemAutoHeight() {
    if (auto* text = qobject_cast<TTextListBoxItem*>(Control.data()))
        text->SetAutoHeight(ParamInt(QStringLiteral("AutoHeight"), 3));
}

void TListBoxItemObject::SetSpeechMode() {
    // Speech input needs a platform recogniser; without one the key has no effect.
    if (!MAppObject || !MAppObject->SpeechObject)
        return;
    const QString mode = GetParam(QStringLiteral("SpeechMode"));
    if (mode.isEmpty())
        return;
    TSpeechObject* speech = MAppObject->SpeechObject.get();
    // Both targets are cleared so that this session does not write into a field chosen earlier.
    speech->AEdit = nullptr;
    speech->AMemo = nullptr;
    bool ok = false;
    const int resultMode = mode.trimmed().toInt(&ok);
    speech->SpeechResultMode = static_cast<quint8>(ok ? resultMode : 0);
    speech->Listen();
}

QStringList TListBoxItemObject::StoredLines() {
    QStringList lines = ParamLang::SplitLines(GetStoredValue(DType));
    // Only trailing empty lines go: "a", "", "b", "" becomes "a", "", "b", so the remaining lines
    // keep their positions.
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
