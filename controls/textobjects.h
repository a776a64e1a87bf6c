#pragma once
// Control objects of text elements: the label and the three button kinds.
#include "controls/controlobject.h"

class TDefaultLabel;
class TDefaultButton;
class TDefaultSpeedButton;
class TDefaultCornerButton;

// Applies the common keys, then the text keys when the widget shows text.
class TTextControlObject : public TControlObject {
    Q_OBJECT
public:
    using TControlObject::TControlObject;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};

class TLabelObject : public TTextControlObject {
    Q_OBJECT
public:
    explicit TLabelObject(QObject* parent = nullptr);
    TDefaultLabel* ALabel = nullptr;
};

// As the label; then the action (from "Action" or CType mod 100) and the style image of "Image".
class TCustomButtonObject : public TTextControlObject {
    Q_OBJECT
public:
    using TTextControlObject::TTextControlObject;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
};

class TButtonObject : public TCustomButtonObject {
    Q_OBJECT
public:
    explicit TButtonObject(QObject* parent = nullptr);
    TDefaultButton* Button = nullptr;
};

class TSpeedButtonObject : public TCustomButtonObject {
    Q_OBJECT
public:
    explicit TSpeedButtonObject(QObject* parent = nullptr);
    TDefaultSpeedButton* SpeedButton = nullptr;
};

class TCornerButtonObject : public TCustomButtonObject {
    Q_OBJECT
public:
    explicit TCornerButtonObject(QObject* parent = nullptr);
    TDefaultCornerButton* CornerButton = nullptr;
};
