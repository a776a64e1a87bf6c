#pragma once
// Text settings shared by every text widget of the kit: the program's font,
// sizes in logical pixels (so screens look the same at any DPI), colours as
// 32-bit ARGB values, and the ampersand rule.
#include <QColor>
#include <QFont>
#include <QString>

class QWidget;

// The program's font: "Verdana" where installed, otherwise DejaVu Sans.
QFont DefaultFont(double pixelSize = 14, bool bold = false);

// Texts from the definitions may carry doubled ampersands (written so that
// toolkits do not take them as accelerator marks). Every widget shows an
// ampersand once, whether or not the caller doubled it: "A && B" and "A & B"
// both show "A & B".
QString ShownText(const QString& text);
// The same text escaped for QAbstractButton, which would otherwise take a
// lone "&" as a mnemonic.
QString ButtonText(const QString& text);

// 0xAARRGGBB -> QColor and back.
QColor ArgbColor(quint32 argb);
quint32 ColorArgb(const QColor& color);

// Font and colour of any text widget (labels, buttons, edits, memos).
void SetFontSize(QWidget* widget, double pixelSize);
double FontSize(const QWidget* widget); // logical pixels
void SetFontFamily(QWidget* widget, const QString& family);
enum class TFontStyle { Regular, Bold, Italic, Underline, StrikeOut };
void SetFontStyle(QWidget* widget, TFontStyle style);
void SetFontColor(QWidget* widget, const QColor& color);
QColor FontColor(const QWidget* widget);
