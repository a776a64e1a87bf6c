#pragma once
// TDefaultLabel: the program's text label. Always plain text (never rich text:
// portal data may contain "<"), word-wrapped, in the program's font, with a
// height that can follow its text (GetAutoHeight).
#include <QLabel>

class TDefaultLabel : public QLabel {
    Q_OBJECT
public:
    explicit TDefaultLabel(QWidget* parent = nullptr);
    explicit TDefaultLabel(const QString& text, QWidget* parent = nullptr);

    // Shows `text` literally; an ampersand shows once (see ShownText).
    void SetText(const QString& text);
    QString Text() const { return text(); }

    // The height the label needs for its text at width `parentWidth` (its own
    // width when 0), never less than `minHeight`: the margins plus the line
    // height times a factor of the line count (N + 1.1 below three lines,
    // N * 1.1 + 2 from three on; an empty text counts as one line height).
    double GetAutoHeight(double minHeight, double parentWidth) const;
    // The same measure for a label that does not exist (yet): `text` as shown,
    // in `font`, with `margins`, at `width` (the parent width; must be given).
    static double AutoHeightFor(const QString& text, const QFont& font, const QMargins& margins, double minHeight,
                                double width);
    // Sets the height to GetAutoHeight(minHeight, 0) when that differs.
    void SetAutoHeight(double minHeight);
    // The same inner margin on all four sides.
    void SetMargins(int margin);

    // Horizontal and vertical text placement (Qt::AlignLeft/HCenter/Right, Qt::AlignTop/VCenter/Bottom).
    void SetTextAlign(Qt::Alignment horizontal);
    void SetVertTextAlign(Qt::Alignment vertical);
};
