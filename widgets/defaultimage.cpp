/*
 * Paints one bitmap, or a plain colour while there is none, and steps through a list of picture
 * files. SetImageFile and ShowImage load through LoadFromFile, which ends in SetBitmap, where the
 * repaint and ImageChanged come from.
 */
#include "widgets/defaultimage.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>

TDefaultImage::TDefaultImage(QWidget* parent) : QWidget(parent) {}

void TDefaultImage::SetImageFile(const QString& fileName) {
    ClearImageFiles(Qt::white);
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return;
    FileList = {fileName};
    FileListIndex = 0;
    LoadFromFile(fileName);
}

void TDefaultImage::AddImageFile(const QString& fileName) {
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile())
        FileList.append(fileName);
}

void TDefaultImage::ClearImageFiles(const QColor& color) {
    // Without a picture yet the element shows the colour (an image element
    // defined with a colour only is a coloured area, not an empty one).
    fill_ = color;
    update();
    // The bitmap is overwritten, not dropped: it keeps its size, so GetImageWidth and
    // GetImageHeight stay as they were.
    if (!bitmap_.isNull()) {
        bitmap_.fill(color);
        update();
        emit ImageChanged();
    }
    FileList.clear();
    FileListIndex = -1;
}

int TDefaultImage::ShowImage(int fileIndex) {
    // With three files, 7 becomes 2 and -4 becomes 0. On an empty list 5 becomes -1, and the test
    // below then loads nothing.
    if (fileIndex != FileListIndex) {
        if (fileIndex < 0)
            FileListIndex = 0;
        else if (fileIndex >= FileList.size())
            FileListIndex = FileList.size() - 1;
        else
            FileListIndex = fileIndex;
    }
    if (FileListIndex >= 0 && FileListIndex < FileList.size() && QFileInfo(FileList.at(FileListIndex)).isFile())
        LoadFromFile(FileList.at(FileListIndex));
    return FileListIndex;
}

void TDefaultImage::SetBitmap(const QImage& image) {
    bitmap_ = image;
    update();
    emit ImageChanged();
}

bool TDefaultImage::LoadFromFile(const QString& fileName) {
    QImageReader reader(fileName);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    // On failure the former bitmap stays and ImageChanged is not emitted.
    if (image.isNull())
        return false;
    SetBitmap(image);
    return true;
}

void TDefaultImage::paintEvent(QPaintEvent*) {
    if (width() <= 0 || height() <= 0)
        return;
    if (bitmap_.isNull()) {
        if (fill_.isValid())
            QPainter(this).fillRect(rect(), fill_);
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QSizeF s = bitmap_.size();
    // A 400 x 200 bitmap in a 100 x 100 widget becomes 100 x 50 and is drawn at (0, 25), with
    // equal bands above and below.
    s.scale(QSizeF(size()), Qt::KeepAspectRatio);
    const QRectF target((width() - s.width()) / 2.0, (height() - s.height()) / 2.0, s.width(), s.height());
    p.drawImage(target, bitmap_);
}
