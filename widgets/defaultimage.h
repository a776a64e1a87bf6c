#pragma once
// TDefaultImage: shows one bitmap scaled to fit (aspect kept, centred) and
// keeps a list of picture files that can be stepped through with ShowImage.
// TDefaultImageControl is the same widget for single pictures and camera frames.
#include "device/camerapreview.h"

#include <QColor>
#include <QImage>
#include <QStringList>
#include <QWidget>

class TDefaultImage : public QWidget {
    Q_OBJECT
public:
    explicit TDefaultImage(QWidget* parent = nullptr);

    QStringList FileList;
    int FileListIndex = -1;

    // ClearImageFiles(white); when the file exists it becomes the only entry
    // (index 0) and is shown; a file that cannot be decoded leaves the cleared picture.
    void SetImageFile(const QString& fileName);
    // Appends the path when the file exists; the picture does not change.
    void AddImageFile(const QString& fileName);
    // Fills the picture with `color`, empties the list, index -1.
    void ClearImageFiles(const QColor& color);
    int GetImageCount() const { return FileList.size(); }
    int GetImageWidth() const { return bitmap_.width(); }
    int GetImageHeight() const { return bitmap_.height(); }
    // Clamps `fileIndex` to the list (when it differs from the current index),
    // shows that file and returns the index now current.
    int ShowImage(int fileIndex);

    const QImage& Bitmap() const { return bitmap_; }
    void SetBitmap(const QImage& image);
    // Loads a picture file (EXIF orientation applied); false when it cannot be decoded.
    bool LoadFromFile(const QString& fileName);

signals:
    void ImageChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage bitmap_;
    QColor fill_; // the colour last cleared to: shown while there is no picture
};

// The image control also serves as the camera preview: it shows the live
// frames and the photo waiting for confirmation.
class TDefaultImageControl : public TDefaultImage, public ICameraPreview {
    Q_OBJECT
public:
    using TDefaultImage::TDefaultImage;
    void ShowCameraFrame(const QImage& frame) override { SetBitmap(frame); }
    void ShowCameraFile(const QString& fileName) override { LoadFromFile(fileName); }
};
