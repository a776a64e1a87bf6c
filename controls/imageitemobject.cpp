/*
 * Sets up a list item that shows one or more pictures named by the item's parameters. The base
 * class applies the common keys first; then the colour, the label and the pictures are set, and
 * Realign lays out the finished item. Names pass through the application object when there is one,
 * and are otherwise only trimmed.
 */
#include "controls/imageitemobject.h"

#include "controls/paramlanguage.h"
#include "core/mappobject.h"
#include "data/sqlquery.h"
#include "widgets/defaultimage.h"
#include "widgets/defaultlistbox.h"
#include "widgets/inputlistitems.h"
#include "widgets/textsettings.h"

TImageListBoxItemObject::TImageListBoxItemObject(QObject* parent) : TListBoxItemObject(parent) {
    ImageListBoxItem = new TImageListBoxItem;
    SetControl(ImageListBoxItem);
}

void TImageListBoxItemObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TListBoxItemObject::SetControlProperties(aControl, paramPraefix);
    if (aControl || !paramPraefix.isEmpty() || !ImageListBoxItem)
        return;
    TImageListBoxItem* item = ImageListBoxItem;
    const QString color = GetParam(QStringLiteral("ImageColor"));
    if (!color.isEmpty())
        item->Image->ClearImageFiles(ArgbColor(GetColor(color)));
    const QString label = GetParam(QStringLiteral("ImageLabel"));
    if (!label.isEmpty())
        item->SetTopLabelText(label, QColor(0, 0, 0), 30);
    auto resolve = [this](const QString& name) {
        return MAppObject ? MAppObject->CheckBlobFileName(name.trimmed()) : name.trimmed();
    };
    // The raw parameter text is tested, because the resolved text no longer shows whether it came
    // from a statement.
    const bool fromQuery = ParamLang::IsSqlValue(ParamText(QStringLiteral("ImageFile")));
    const QString files = GetParam(QStringLiteral("ImageFile"));
    if (!files.isEmpty()) {
        QStringList names = files.split(QLatin1Char('|'));
        for (QString& n : names)
            n = resolve(n);
        item->SetImages(names.join(QLatin1Char('|')));
        item->SetAutoHeight(3);
        if (fromQuery && QueryOpen()) {
            // Next runs before the first read, so the row on which the query already stands is not
            // added here.
            for (Q->Next(); !Q->Eof(); Q->Next())
                item->AddImage(resolve(Q->AsString(1)));
        }
    }
    item->Realign();
}
