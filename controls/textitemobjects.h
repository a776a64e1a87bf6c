#pragma once
// Text items (CType 3000..3099): a line of text with an optional detail line and
// image; no value of their own. Click items (3100..3199): a text item with a
// right button that runs an action (NextForm by default, else by CType mod 100).
#include "controls/listitemobject.h"

class TTextListBoxItem;
class TClickListBoxItem;

class TTextListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TTextListBoxItemObject(QObject* parent = nullptr);
    QPointer<TTextListBoxItem> TextListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};

class TClickListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TClickListBoxItemObject(QObject* parent = nullptr);
    QPointer<TClickListBoxItem> ClickListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;

protected:
    // The base action, and for "PhoneCall" the number on the button (SysData 128)
    // or the item hidden.
    void SetAction(QWidget* aControl, const QString& actionName) override;
};
