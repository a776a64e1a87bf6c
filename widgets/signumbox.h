#pragma once
// TSignumBox: the signature pad. Strokes drawn with mouse, pen or finger become
// one-pixel straight lines on a bitmap of one pixel per logical unit; texts can
// be stamped on a 3 x 3 grid; the picture is written as JPEG (quality 70 by default).
#include <QColor>
#include <QImage>
#include <QWidget>

class QIODevice;

class TSignumBox : public QWidget {
    Q_OBJECT
public:
    explicit TSignumBox(QWidget* parent = nullptr);

    bool SignumOk = false;                    // a line was drawn since the last Clear
    double FontSize = 12;                     // stamped text, logical pixels
    QColor FontColor = QColor(0, 0, 0);       // stamped text
    QColor PenColor = QColor(0, 0, 0);        // strokes
    QColor BackColor = QColor(255, 255, 255); // takes effect at the next Clear

    // Unsigned, not writing; BackColor := color; the bitmap gets the pad's size, filled.
    void Clear(const QColor& color);
    // Stamps `text` into the picture. x / y are the insets from the left/right and
    // top/bottom edges (2 when negative or not inside the bitmap); pos picks the
    // cell of a 3 x 3 grid: pos % 3 is left/centre/right, pos / 3 top/middle/bottom
    // (3 and more: top). Long texts wrap at word boundaries. SignumOk is unchanged.
    void SetText(int x, int y, const QString& text, int pos);
    // 0..100; other values are ignored.
    void SetQuality(int quality);
    int Quality() const { return quality_; }
    // JPEG (or the format the file name's extension names). False on failure.
    bool SaveToFile(const QString& fileName) const;
    bool SaveToStream(QIODevice* stream) const;
    // Writes a copy of the picture with `text` stamped (as SetText) to the file;
    // the pad itself stays unstamped, so a retry never stamps twice.
    bool SaveStampedToFile(const QString& fileName, int x, int y, const QString& text, int pos) const;

    const QImage& Bitmap() const { return bitmap_; }
    bool IsWriting() const { return writing_; }

    // Pointer input in pad coordinates (mouse, pen and touch all end up here).
    void PenDown(const QPointF& pos);
    void PenMove(const QPointF& pos);
    void PenUp();

signals:
    void Signed(); // the first line after a Clear was drawn

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    QImage bitmap_;
    QPointF aPoint_;
    bool writing_ = false;
    int quality_ = 70;
};

// Draws `text` into `image` as TSignumBox::SetText does.
void StampText(QImage& image, int x, int y, const QString& text, int pos, double fontSize, const QColor& color);
