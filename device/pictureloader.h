#pragma once
// Loading a picture file that comes from outside the program (the camera
// program's folder, the picture library): the size is checked from the file's
// header before any pixel is decoded, so a picture too large for the device is
// refused instead of exhausting memory, and a JPEG that is still being written
// (no end marker yet) or damaged counts as unreadable.
#include <QImage>
#include <QString>

// Largest picture accepted, in pixels (8192 × 8192; about 256 MB as 32-bit pixels).
constexpr qint64 kMaxPicturePixels = qint64(8192) * 8192;

struct TPictureLoad {
    enum TStatus { Ok, Unreadable, TooLarge, Incomplete };
    TStatus Status = Unreadable;
    QImage Image;
    QSize FileSize; // the size stated by the file (also when refused)
};

// Reads fileName. autoTransform applies the file's EXIF orientation. maxSide > 0
// scales the picture down so that its longer side is at most maxSide (aspect kept).
TPictureLoad LoadPicture(const QString& fileName, bool autoTransform = true, int maxSide = 0);

// True when a JPEG file ends with its end-of-image marker (trailing padding
// allowed); false for a file that is empty, cut short or not a JPEG.
bool JpegComplete(const QString& fileName);
