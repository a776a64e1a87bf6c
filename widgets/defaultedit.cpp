/*
 * Extends the line edit with a keyboard choice, a length limit, a character filter and a signal
 * for Return. The keyboard choice is kept as an enum value and also handed to Qt as input-method
 * hints, while filtering is left to a validator.
 */
#include "widgets/defaultedit.h"

#include "widgets/textsettings.h"

#include <QRegularExpressionValidator>

TDefaultEdit::TDefaultEdit(QWidget* parent) : QLineEdit(parent) {
    setFont(DefaultFont(16));
    setAttribute(Qt::WA_InputMethodEnabled);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        clearFocus();
        emit Done();
    });
}

void TDefaultEdit::SetKeyboard(const QString& keyboardType) {
    // An empty type gives a null character, which matches no branch below and ends in the default
    // keyboard.
    const QChar c = keyboardType.isEmpty() ? QChar() : keyboardType.at(0).toUpper();
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (c == QLatin1Char('I')) {
        keyboard_ = TKeyboardType::NumberPad;
        hints = Qt::ImhDigitsOnly;
    } else if (c == QLatin1Char('N')) {
        keyboard_ = TKeyboardType::PhonePad;
        hints = Qt::ImhDialableCharactersOnly;
    } else if (c == QLatin1Char('E')) {
        keyboard_ = TKeyboardType::EmailAddress;
        hints = Qt::ImhEmailCharactersOnly;
    } else if (c == QLatin1Char('U')) {
        keyboard_ = TKeyboardType::URL;
        hints = Qt::ImhUrlCharactersOnly;
    } else if (c == QLatin1Char('P')) {
        keyboard_ = TKeyboardType::NumbersAndPunctuation;
        hints = Qt::ImhFormattedNumbersOnly;
    } else {
        keyboard_ = TKeyboardType::Default;
    }
    setInputMethodHints(hints);
}

void TDefaultEdit::SetMaxLength(int maxLength) {
    // QLineEdit's own default (32767) is its "no limit".
    setMaxLength(maxLength > 0 ? maxLength : 32767);
}

void TDefaultEdit::SetFilterChar(const QString& chars) {
    filterChar_ = chars;
    if (chars.isEmpty()) {
        setValidator(nullptr);
        return;
    }
    // Escaping makes each character stand for itself inside the brackets: "0-9" becomes [0\-9]*
    // and allows 0, the minus sign and 9, not a range of digits.
    QString cls;
    for (QChar ch : chars)
        cls += QRegularExpression::escape(QString(ch));
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[%1]*").arg(cls)), this));
}

void TDefaultEdit::SetText(const QString& text) {
    setText(ShownText(text));
}
