#pragma once
// TDefaultEdit: one-line input with the on-screen keyboard chosen by type.
#include <QLineEdit>

enum class TKeyboardType { Default, NumberPad, PhonePad, EmailAddress, URL, NumbersAndPunctuation };

class TDefaultEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TDefaultEdit(QWidget* parent = nullptr);

    // Chooses the keyboard by the first character, any case: "I" number pad,
    // "N" phone pad, "E" e-mail, "U" URL, "P" numbers and punctuation,
    // anything else (or empty) the default keyboard. Sets the input-method hints.
    void SetKeyboard(const QString& keyboardType);
    TKeyboardType KeyboardType() const { return keyboard_; }

    // Maximum number of characters; 0 (or less) means no limit.
    void SetMaxLength(int maxLength);
    // Only these characters may be typed; empty allows all.
    void SetFilterChar(const QString& chars);
    QString FilterChar() const { return filterChar_; }
    // Grey text shown while the edit is empty.
    void SetPrompt(const QString& prompt) { setPlaceholderText(prompt); }

    // Shows `text` as typed (an ampersand shows once).
    void SetText(const QString& text);

signals:
    // Return was pressed: editing is done and the focus has left the field.
    void Done();

private:
    TKeyboardType keyboard_ = TKeyboardType::Default;
    QString filterChar_;
};
