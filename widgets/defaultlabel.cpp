/*
 * Shows plain text and estimates the height that text needs. SetAutoHeight measures through
 * GetAutoHeight, which hands the label's own text, font and margins to the static AutoHeightFor.
 * The result comes from text widths and a line count, not from a real layout, so words that wrap
 * early are not counted exactly.
 */
#include "widgets/defaultlabel.h"

#include "common/utils.h"
#include "widgets/textsettings.h"

#include <QFontMetricsF>
#include <QRegularExpression>
#include <array>
#include <cmath>

namespace {

// The height of one line of text in `font`. Lists measure thousands of rows in
// the same few fonts, so the last fonts' heights are kept (per thread: fonts and
// their metrics belong to the thread that uses them).
double LineHeight(const QFontMetricsF& fm, const QFont& font) {
    struct TEntry {
        QFont Font;
        double Height = 0;
    };
    constexpr int kEntries = 8;
    thread_local std::array<TEntry, kEntries> cache;
    thread_local int used = 0, next = 0;
    for (int i = 0; i < used; ++i) {
        if (cache[i].Font == font)
            return cache[i].Height;
    }
    // A fixed sample is measured, so the height depends on the font alone and can be reused for
    // other texts.
    const double height = fm.size(0, QStringLiteral("@j|]")).height();
    cache[next] = {font, height};
    // The entries form a ring: once eight fonts are stored, the ninth replaces the oldest.
    next = (next + 1) % kEntries;
    used = qMin(used + 1, kEntries);
    return height;
}

} // namespace

TDefaultLabel::TDefaultLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(DefaultFont(14));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

TDefaultLabel::TDefaultLabel(const QString& text, QWidget* parent) : TDefaultLabel(parent) {
    SetText(text);
}

void TDefaultLabel::SetText(const QString& text) {
    setText(ShownText(text));
}

double TDefaultLabel::GetAutoHeight(double minHeight, double parentWidth) const {
    return AutoHeightFor(text(), font(), contentsMargins(), minHeight, parentWidth != 0 ? parentWidth : width());
}

double TDefaultLabel::AutoHeightFor(const QString& text, const QFont& font, const QMargins& m, double minHeight,
                                    double parentWidth) {
    const double width = parentWidth - m.left() - m.right();
    const QFontMetricsF fm(font);
    const double lineHeight = LineHeight(fm, font);

    double factor = 1;
    if (!TrimText(text).isEmpty()) {
        // The pair \r\n stands first in the pattern, so it counts as one break and not as two.
        static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
        const bool oneLine = !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'));
        const QStringList lines = oneLine ? QStringList{text} : text.split(lineBreak);
        double n = lines.size();
        if (width > 0) {
            for (const QString& line : lines)
                n += std::floor(fm.horizontalAdvance(line) / width);
        }
        // Two lines give a factor of 3.1, three lines give 5.3.
        factor = std::floor(n) < 3 ? n + 1.1 : n * 1.1 + 2;
    }
    const double height = m.top() + lineHeight * factor + m.bottom();
    return minHeight > height ? minHeight : height;
}

void TDefaultLabel::SetAutoHeight(double minHeight) {
    const int h = static_cast<int>(GetAutoHeight(minHeight, 0));
    // An unchanged height is not set again, which spares a resize event.
    if (h != height())
        resize(width(), h);
}

void TDefaultLabel::SetMargins(int margin) {
    setContentsMargins(margin, margin, margin, margin);
}

void TDefaultLabel::SetTextAlign(Qt::Alignment horizontal) {
    // Replaces the horizontal part alone and keeps the vertical one; SetVertTextAlign does the
    // reverse.
    setAlignment((alignment() & Qt::AlignVertical_Mask) | (horizontal & Qt::AlignHorizontal_Mask));
}

void TDefaultLabel::SetVertTextAlign(Qt::Alignment vertical) {
    setAlignment((alignment() & Qt::AlignHorizontal_Mask) | (vertical & Qt::AlignVertical_Mask));
}
