/*
 * Sets up a plain-text input that wraps at its own width and can be switched between taking taps
 * and letting them through.
 */
#include "widgets/defaultmemo.h"

#include "widgets/textsettings.h"

TDefaultMemo::TDefaultMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(DefaultFont(16));
    SetWordWrap(true);
}

void TDefaultMemo::SetWordWrap(bool wrap) {
    setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TDefaultMemo::SetHitTest(bool hitTest) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !hitTest);
    setFocusPolicy(hitTest ? Qt::StrongFocus : Qt::NoFocus);
}
