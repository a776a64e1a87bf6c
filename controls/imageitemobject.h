#pragma once
// TImageListBoxItemObject (CType 3910..3919): one picture, or a set browsed
// with arrow buttons, from ImageFile (file names separated by "|", or a
// statement whose rows name the files). Collects nothing.
#include "controls/listitemobject.h"

class TImageListBoxItem;

class TImageListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TImageListBoxItemObject(QObject* parent = nullptr);
    QPointer<TImageListBoxItem> ImageListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};
