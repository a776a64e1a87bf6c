/*
 * Turns pointer input into lines on an in-memory image, which it paints, stamps with text and
 * writes out. Mouse and touch handlers feed the same PenDown, PenMove and PenUp, and writing_
 * decides whether a move draws. Clear and resizeEvent put a new image in place of the old one, the
 * first blank, the second with the old drawing copied in. StampText works on whatever image it is
 * handed, so it serves both the pad's own bitmap and a copy meant for a file.
 */
#include "widgets/signumbox.h"

#include "widgets/dragscroll.h"
#include "widgets/textsettings.h"

#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QTouchEvent>

TSignumBox::TSignumBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_AcceptTouchEvents);
    // On a resize Qt repaints just the newly exposed part; this fits because the bitmap stays
    // anchored at the top left.
    setAttribute(Qt::WA_StaticContents);
    // A stroke draws; it never scrolls the list the pad is in.
    KeepOwnDrag(this);
    resize(300, 150);
    // Must follow resize: Clear takes the bitmap's size from the widget, here 300 x 150.
    Clear(Qt::white);
}

void TSignumBox::Clear(const QColor& color) {
    SignumOk = false;
    writing_ = false;
    BackColor = color;
    // At least 1 x 1, since an image without width or height is null and cannot be painted on.
    bitmap_ = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_RGB32);
    bitmap_.fill(BackColor);
    update();
}

void StampText(QImage& image, int x, int y, const QString& text, int pos, double fontSize, const QColor& color) {
    if (image.isNull() || text.isEmpty())
        return;
    if (x < 0 || x >= image.width())
        x = 2;
    if (y < 0 || y >= image.height())
        y = 2;
    // QRect includes both corner points: in an image 300 wide, x = 10 gives columns 10 to 289, so
    // 10 stay free on either side. An inset beyond half the size, such as x = 200, leaves no room
    // and nothing is drawn.
    const QRect r(QPoint(x, y), QPoint(image.width() - x - 1, image.height() - y - 1));
    if (r.width() <= 0 || r.height() <= 0)
        return;
    Qt::Alignment flags;
    // Column and row come from one number: pos 5 is right (5 % 3 = 2) and middle (5 / 3 = 1), pos
    // 7 is centre and bottom.
    switch (pos % 3) {
    case 1:
        flags |= Qt::AlignHCenter;
        break;
    case 2:
        flags |= Qt::AlignRight;
        break;
    default:
        flags |= Qt::AlignLeft;
        break;
    }
    switch (pos / 3) {
    case 1:
        flags |= Qt::AlignVCenter;
        break;
    case 2:
        flags |= Qt::AlignBottom;
        break;
    default:
        flags |= Qt::AlignTop;
        break;
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(DefaultFont(fontSize));
    // Built from red, green and blue alone, which drops any alpha: the stamp is opaque.
    p.setPen(QColor(color.red(), color.green(), color.blue()));
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    p.drawText(r, static_cast<int>(flags) | Qt::TextWordWrap, shown);
}

void TSignumBox::SetText(int x, int y, const QString& text, int pos) {
    StampText(bitmap_, x, y, text, qMax(0, pos), FontSize, FontColor);
    update();
}

void TSignumBox::SetQuality(int quality) {
    if (quality >= 0 && quality <= 100)
        quality_ = quality;
}

bool TSignumBox::SaveToFile(const QString& fileName) const {
    QImageWriter writer(fileName);
    if (writer.format().isEmpty())
        writer.setFormat("jpeg");
    writer.setQuality(quality_);
    return writer.write(bitmap_);
}

bool TSignumBox::SaveToStream(QIODevice* stream) const {
    if (!stream)
        return false;
    QImageWriter writer(stream, "jpeg");
    writer.setQuality(quality_);
    return writer.write(bitmap_);
}

bool TSignumBox::SaveStampedToFile(const QString& fileName, int x, int y, const QString& text, int pos) const {
    QImage copy = bitmap_.copy();
    StampText(copy, x, y, text, qMax(0, pos), FontSize, FontColor);
    QImageWriter writer(fileName);
    if (writer.format().isEmpty())
        writer.setFormat("jpeg");
    writer.setQuality(quality_);
    return writer.write(copy);
}

// Just remembers the start point, so a tap without movement draws nothing and leaves SignumOk as
// it was.
void TSignumBox::PenDown(const QPointF& pos) {
    aPoint_ = pos;
    writing_ = true;
}

// Draws one segment from the last point to pos and makes pos the next start, so a stroke is a
// chain of short lines.
void TSignumBox::PenMove(const QPointF& pos) {
    if (!writing_)
        return;
    // Leaving the pad ends the stroke, even while the button is still held.
    if (!QRectF(rect()).contains(pos)) {
        // Coming back onto the pad draws nothing until the next PenDown.
        writing_ = false;
        return;
    }
    if (pos == aPoint_)
        return;
    QPainter p(&bitmap_);
    if (!p.isActive()) {
        writing_ = false;
        return;
    }
    p.setPen(QPen(QColor(PenColor.red(), PenColor.green(), PenColor.blue()), 1));
    p.drawLine(aPoint_, pos);
    // Closed before Signed goes out, so that a slot can paint on the bitmap or replace it without
    // meeting an open painter.
    p.end();
    const bool first = !SignumOk;
    SignumOk = true;
    aPoint_ = pos;
    update();
    if (first)
        emit Signed();
}

void TSignumBox::PenUp() {
    writing_ = false;
}

void TSignumBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), BackColor);
    p.drawImage(0, 0, bitmap_);
}

void TSignumBox::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A pad collapsed to no width or height keeps its old bitmap, and with it the drawing.
    if (bitmap_.size() == size() || width() <= 0 || height() <= 0)
        return;
    // Keep what is drawn; new area gets the background colour.
    QImage grown(size(), QImage::Format_RGB32);
    grown.fill(BackColor);
    QPainter p(&grown);
    // Copied at the top left without scaling: going from 300 to 200 wide cuts off the right 100
    // columns for good.
    p.drawImage(0, 0, bitmap_);
    p.end();
    bitmap_ = grown;
}

void TSignumBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        PenDown(event->position());
    event->accept();
}

void TSignumBox::mouseMoveEvent(QMouseEvent* event) {
    PenMove(event->position());
    event->accept();
}

void TSignumBox::mouseReleaseEvent(QMouseEvent* event) {
    PenUp();
    event->accept();
}

void TSignumBox::leaveEvent(QEvent* event) {
    PenUp();
    QWidget::leaveEvent(event);
}

bool TSignumBox::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* te = static_cast<QTouchEvent*>(event);
        const auto& points = te->points();
        if (event->type() == QEvent::TouchCancel || points.isEmpty()) {
            PenUp();
        } else {
            // The first point alone draws; further fingers are ignored.
            const QEventPoint& pt = points.first();
            if (event->type() == QEvent::TouchBegin)
                PenDown(pt.position());
            else if (pt.state() == QEventPoint::Released)
                PenUp();
            else
                PenMove(pt.position());
        }
        // Accepting the begin event makes Qt deliver the updates that follow, and keeps it from
        // sending the same touch again as mouse events.
        event->accept();
        return true;
    }
    default:
        return QWidget::event(event);
    }
}
