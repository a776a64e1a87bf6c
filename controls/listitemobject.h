#pragma once
// TListBoxItemObject: the common base of the list item objects (CType
// 3000..3999). One item widget in the parent list, configured from the row's
// keys and bound to the row's DType. The item's five areas take the position
// keys with the prefixes "Top", "Bottom", "Left", "Right" and "Client".
#include "controls/controlobject.h"

#include <QPointer>

class TDefaultListBoxItem;
class TListBoxObject;

class TListBoxItemObject : public TControlObject {
    Q_OBJECT
public:
    explicit TListBoxItemObject(QObject* parent = nullptr);

    const QString TopKey = QStringLiteral("Top");
    const QString BottomKey = QStringLiteral("Bottom");
    const QString LeftKey = QStringLiteral("Left");
    const QString RightKey = QStringLiteral("Right");
    const QString ClientKey = QStringLiteral("Client");

    // Registers with a list box object parent and puts the widget into its list.
    void SetParentControl(TControlObject* parentControlObject) override;
    // Base keys, then (main call only) the five areas, the item's default look,
    // Color, Index and Selectable.
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // Text items: SetAutoHeight(AutoHeight, default 3).
    virtual void SetItemAutoHeight();
    // Speech input for this item (SpeechMode); without a speech recogniser nothing happens.
    // Invokable: the microphone button's handler (TMAppObject::SpeechListen) reaches it by name.
    Q_INVOKABLE virtual void SetSpeechMode();
    void SetItemColor(const QString& colorList);

    TDefaultListBoxItem* Item() const;
    TListBoxObject* ListObject() const;

protected:
    // The stored value's lines (GetStoredValue of DType, trailing empty lines dropped).
    QStringList StoredLines();
    // Applies a background colour that also survives selection changes.
    void PaintItem(const QColor& color);

private:
    QPointer<TListBoxObject> listObject_;
};
