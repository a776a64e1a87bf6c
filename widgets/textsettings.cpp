/*
 * Changes a widget's font or palette by copying it, altering one aspect and setting it back, so
 * other attributes survive. Separate helpers convert ampersands and ARGB values.
 */
#include "widgets/textsettings.h"

#include <QPalette>
#include <QStringList>
#include <QWidget>

QFont DefaultFont(double pixelSize, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    // QFont rejects pixel sizes of zero or less, so 0.3 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setBold(bold);
    return font;
}

QString ShownText(const QString& text) {
    QString out = text;
    out.replace(QLatin1String("&&"), QLatin1String("&"));
    return out;
}

QString ButtonText(const QString& text) {
    // Undoubling first makes "A && B" and "A & B" both end as "A && B"; otherwise the former would
    // get four ampersands.
    QString out = ShownText(text);
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

QColor ArgbColor(quint32 argb) {
    // fromRgba keeps the alpha byte, which the QColor constructor for a QRgb ignores.
    return QColor::fromRgba(argb);
}

quint32 ColorArgb(const QColor& color) {
    return color.rgba();
}

void SetFontSize(QWidget* widget, double pixelSize) {
    if (!widget)
        return;
    QFont f = widget->font();
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    widget->setFont(f);
}

double FontSize(const QWidget* widget) {
    if (!widget)
        return 0;
    const QFont& f = widget->font();
    // pixelSize is -1 for a font set in points; 12 points then count as 16 pixels.
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF() * 96.0 / 72.0;
}

void SetFontFamily(QWidget* widget, const QString& family) {
    if (!widget || family.isEmpty())
        return;
    QFont f = widget->font();
    f.setFamilies({family, QStringLiteral("DejaVu Sans")});
    widget->setFont(f);
}

void SetFontStyle(QWidget* widget, TFontStyle style) {
    if (!widget)
        return;
    QFont f = widget->font();
    // Styles replace each other: Bold clears italic, and Regular clears all four.
    f.setBold(style == TFontStyle::Bold);
    f.setItalic(style == TFontStyle::Italic);
    f.setUnderline(style == TFontStyle::Underline);
    f.setStrikeOut(style == TFontStyle::StrikeOut);
    widget->setFont(f);
}

void SetFontColor(QWidget* widget, const QColor& color) {
    if (!widget)
        return;
    QPalette p = widget->palette();
    // The Disabled group is left alone, so disabled widgets keep their own text colour.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    }
    widget->setPalette(p);
}

QColor FontColor(const QWidget* widget) {
    return widget ? widget->palette().color(QPalette::Active, QPalette::WindowText) : QColor();
}
