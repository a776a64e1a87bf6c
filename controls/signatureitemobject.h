#pragma once
// TSignumBoxListBoxItemObject (CType 3900..3909): the signature pad of a list.
// At execution the signature is stamped (GlobalValues[8] and the time, bottom
// right) on a copy, written as a JPEG file into the photo folder and queued as
// a file row of its DType with GlobalValues[7] as the caption.
#include "controls/listitemobject.h"

class TSignumBoxListBoxItem;

class TSignumBoxListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TSignumBoxListBoxItemObject(QObject* parent = nullptr);
    QPointer<TSignumBoxListBoxItem> SignumBoxListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Clears the pad to its background colour and draws SignumText1..10
    // ("x|y|position|text[|more lines]").
    void SetSignumTexts();
    // Not signed: invalid, nothing stored. Signed: file written and queued; the
    // file name is the result. A pad that cannot be saved is invalid and says so.
    QString ExecControl(bool& validationOk) override;

    // The file for a signature taken at `when` in `folder`: "yyyyMMddhhmmss.jpg",
    // or with "_2", "_3", ... when that name exists already.
    static QString UniqueFileName(const QString& folder, const QDateTime& when);
};
