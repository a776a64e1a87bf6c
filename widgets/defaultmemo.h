#pragma once
// TDefaultMemo: multi-line plain-text input.
#include <QPlainTextEdit>

class TDefaultMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TDefaultMemo(QWidget* parent = nullptr);

    QString Text() const { return toPlainText(); }
    void SetText(const QString& text) { setPlainText(text); }
    void SetWordWrap(bool wrap);
    // When false the memo ignores taps and clicks (they reach what lies beneath).
    void SetHitTest(bool hitTest);
};
