/*
 * Creates the label and button widgets and applies their configured properties. Each constructor
 * makes one widget, keeps a typed pointer to it and registers it through SetControl. Both
 * SetControlProperties overrides run their base version first and then add their own share,
 * working on the widget passed in or, when that is null, on the registered Control.
 */
#include "controls/textobjects.h"

#include "widgets/defaultbuttons.h"
#include "widgets/defaultlabel.h"
#include "widgets/styleimages.h"

#include <QLabel>
#include <QLineEdit>

namespace {
// Any QAbstractButton passes, not just the button kinds created here. A null pointer fails all
// three casts and gives false.
bool isTextWidget(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w);
}
} // namespace

void TTextControlObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TControlObject::SetControlProperties(aControl, paramPraefix);
    QWidget* a = aControl ? aControl : Control.data();
    if (isTextWidget(a))
        SetTextProperties(a, paramPraefix, false);
}

TLabelObject::TLabelObject(QObject* parent) : TTextControlObject(parent) {
    ALabel = new TDefaultLabel(NewWidgetParent());
    SetControl(ALabel);
}

void TCustomButtonObject::SetControlProperties(QWidget* aControl, const QString& paramPraefix) {
    TTextControlObject::SetControlProperties(aControl, paramPraefix);
    QWidget* a = aControl ? aControl : Control.data();
    TStyleImage* image = nullptr;
    // A widget of neither class has no Image to fill, so it gets no action either and keeps just
    // the common and text properties.
    if (auto* b = qobject_cast<TDefaultButton*>(a))
        image = b->Image;
    else if (auto* sb = qobject_cast<TDefaultSpeedButton*>(a))
        image = sb->Image;
    else
        return;
    SetAction(a, QString());
    SetStyleImage(image, paramPraefix, false);
}

TButtonObject::TButtonObject(QObject* parent) : TCustomButtonObject(parent) {
    Button = new TDefaultButton(NewWidgetParent());
    SetControl(Button);
}

TSpeedButtonObject::TSpeedButtonObject(QObject* parent) : TCustomButtonObject(parent) {
    SpeedButton = new TDefaultSpeedButton(NewWidgetParent());
    SetControl(SpeedButton);
}

TCornerButtonObject::TCornerButtonObject(QObject* parent) : TCustomButtonObject(parent) {
    CornerButton = new TDefaultCornerButton(NewWidgetParent());
    SetControl(CornerButton);
}
