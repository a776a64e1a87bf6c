#pragma once
// Input list items: edit (3200..3299), memo (3300..3399), combo box
// (3400..3499), radio (3500..3599), check (3600..3699), date-time edit
// (3700..3799) and calendar (3800..3899). Each shows the stored value of its
// DType and hands the entered value to ExecControl.
#include "controls/listitemobject.h"

#include <QDateTime>

class QLabel;
class TCalendarListBoxItem;
class TCheckListBoxItem;
class TComboBoxListBoxItem;
class TDateTimeEditListBoxItem;
class TDefaultLabel;
class TDefaultSpeedButton;
class TEditListBoxItem;
class TMemoListBoxItem;
class TRadioListBoxItem;

class TEditListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TEditListBoxItemObject(QObject* parent = nullptr);
    ~TEditListBoxItemObject() override;
    QPointer<TEditListBoxItem> EditListBoxItem;
    QPointer<TDefaultSpeedButton> BarcodeBtn;
    QPointer<TDefaultSpeedButton> SpeechBtn;
    QPointer<TDefaultLabel> UnitLabel;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    void SetSpeechMode() override;

protected:
    void CollectValues() override;
    // Focus entering the edit sets EditEntered; the edit keeps its distance to
    // the right edge when the client area changes width (a scroll bar appears).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceUnitLabel();
    int editGap_ = -1; // client area width - edit width, -1 when EditWidth fixes the width
};

class TMemoListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TMemoListBoxItemObject(QObject* parent = nullptr);
    QPointer<TMemoListBoxItem> MemoListBoxItem;
    QPointer<TDefaultSpeedButton> SpeechBtn;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    void SetSpeechMode() override;

protected:
    void CollectValues() override;
};

class TComboBoxListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TComboBoxListBoxItemObject(QObject* parent = nullptr);
    QPointer<TComboBoxListBoxItem> ComboBoxListBoxItem;
    // The option lines of the definition ("key=text|more" or "text|more"); kept
    // apart from Values, which collection overwrites.
    QStringList Options;
    void SetValue(int dataType) override;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;
    // The key of the chosen entry: its name part, or its first "|" part.
    QString GetValue() override;

protected:
    void CollectValues() override;
};

class TRadioListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TRadioListBoxItemObject(QObject* parent = nullptr);
    QPointer<TRadioListBoxItem> RadioListBoxItem;
    QString CheckedValue;
    QString CheckedValueDescription;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;

protected:
    void CollectValues() override;
};

class TCheckListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TCheckListBoxItemObject(QObject* parent = nullptr);
    QPointer<TCheckListBoxItem> CheckListBoxItem;
    QString CheckedValue;
    QString CheckedValueDescription;
    QString UncheckedValue;
    QString UncheckedValueDescription;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;

protected:
    void CollectValues() override;
};

class TDateTimeEditListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TDateTimeEditListBoxItemObject(QObject* parent = nullptr);
    QPointer<TDateTimeEditListBoxItem> DateTimeEditListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;

protected:
    void CollectValues() override;
};

class TCalendarListBoxItemObject : public TListBoxItemObject {
    Q_OBJECT
public:
    explicit TCalendarListBoxItemObject(QObject* parent = nullptr);
    QPointer<TCalendarListBoxItem> CalendarListBoxItem;
    void SetControlProperties(QWidget* aControl, const QString& paramPraefix) override;

protected:
    void CollectValues() override;
};

// Reads a stored date (and time) text back: first in the format of the
// language it was written with, then in the other known formats; invalid when
// none fits.
QDateTime ParseStoredDateTime(const QString& text, int language);
