/*
 * Fills text rows and clickable rows of a list from their parameters. In both,
 * SetControlProperties runs the base first, then sets texts, image and height and finally copies
 * the finished client text into ItemText. A clickable row also takes its button type and default
 * colour from the last two digits of CType and marks a choice stored earlier. Its SetAction reads
 * the client label, so the label must have its text before the action is set.
 */
#include "controls/textitemobjects.h"

#include "controls/controlrules.h"
#include "controls/listboxobject.h"
#include "core/mappobject.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/listboxitems.h"
#include "widgets/textsettings.h"
#include "widgets/widgettags.h"

#include <QAction>

namespace {

// The detail line shows exactly when it has text.
bool ShowDetailWhenText(TTextListBoxItem* item) {
    const bool visible = !item->BottomLabel->text().isEmpty();
    item->BottomLabel->setVisible(visible);
    // The result comes from the text, since Qt's isVisible() would be false as long as the parent
    // is not shown.
    return visible;
}

} // namespace

// ---------------------------------------------------------------- text item

TTextListBoxItemObject::TTextListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    TextListBoxItem = new TTextListBoxItem;
    SetControl(TextListBoxItem);
}

void TTextListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !TextListBoxItem)
        return;
    TTextListBoxItem* item = TextListBoxItem;
    SetTextProperties(item->ClientLabel, QString(), false);
    SetTextProperties(item->BottomLabel, QStringLiteral("Detail"), false);
    // Has to follow the line above, which gives the detail label its text.
    ShowDetailWhenText(item);
    SetStyleImage(item->LeftImage, QString(), false);
    SetItemAutoHeight();
    item->ItemText = item->ClientLabel->text();
}

// ---------------------------------------------------------------- click item

TClickListBoxItemObject::TClickListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    ClickListBoxItem = new TClickListBoxItem;
    ClickListBoxItem->ItemAction = FindAction(QStringLiteral("nextform"));
    SetControl(ClickListBoxItem);
}

void TClickListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !ClickListBoxItem)
        return;
    TClickListBoxItem* item = ClickListBoxItem;
    // The hundreds do not matter: 3103 and 3203 both give kind 3.
    const int kind = CType % 100;
    // The photo actions get a push button (a speed button cannot hold them on every platform).
    if ((kind == 3 || kind == 4) && !qobject_cast<TDefaultButton*>(item->RightButton))
        item->SetRightButton(true);
    SetTextProperties(item->ClientLabel, QString(), false);
    SetAction(item->RightButton, QString());
    SetStyleImage(item->LeftImage, QString(), false);
    SetTextProperties(item->BottomLabel, QStringLiteral("Detail"), false);
    if (ShowDetailWhenText(item)) {
        // These direct base calls apply the keys with the prefixes "Bottom" and "Client" to the
        // labels themselves, without entering this override again.
        TControlObject::SetControlProperties(item->BottomLabel, BottomKey);
        TControlObject::SetControlProperties(item->ClientLabel, ClientKey);
    }
    SetItemAutoHeight();
    // A Color in the definition wins; kinds from 3 on get no default colour here.
    if (GetParam(sColor).isEmpty()) {
        switch (kind) {
        case 0:
            SetItemColor(QStringLiteral("244,164,96"));
            break;
        case 1:
            SetItemColor(QStringLiteral("250,128,114"));
            break;
        case 2:
            SetItemColor(QStringLiteral("152,251,152"));
            break;
        default:
            break;
        }
    }
    SetSpeechMode();
    // value(0) gives an empty string when nothing is stored. The check follows the default colours
    // so that the selection colour is the last one applied.
    if (DType > 0 && !Values.isEmpty() && StoredLines().value(0) == Values.first()) {
        // The choice made earlier is shown in the selection colour.
        if (const TDefaultListBox* list = item->GetListBox())
            PaintItem(list->SelectedItemColor);
    }
    item->ItemText = item->ClientLabel->text();
}

void TClickListBoxItemObject::SetAction(QWidget* aControl, const QString& actionName) {
    TListBoxItemObject::SetAction(aControl, actionName);
    if (!aControl || !ClickListBoxItem)
        return;
    const QString name = actionName.isEmpty() ? GetParam(QStringLiteral("Action")) : actionName;
    const TActionChoice choice = ResolveAction(name, CType);
    // For other choices, or when the action is not found, the base's work is enough.
    if (choice.Index != 12 || !FindAction(choice.ActionName))
        return;
    const QString number = ClickListBoxItem->ClientLabel->text().trimmed();
    // A label " 123 " hands "123" to the button as its tag. With an empty label, or when system
    // value 128 is not TrueFlag, the whole row is hidden, not just its button.
    if (!number.isEmpty() && MAppObject && MAppObject->GetSysValue(128) == TrueFlag)
        SetWidgetTagString(aControl, number);
    else
        ClickListBoxItem->setVisible(false);
}
