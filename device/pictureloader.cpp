#include "device/pictureloader.h"

#include <QFile>
#include <QImageReader>

bool JpegComplete(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 4)
        return false;
    const QByteArray head = f.read(2);
    if (head != QByteArray("\xFF\xD8", 2))
        return false;
    // The first two bytes are left out, so the start marker cannot count as part of the end; a
    // 4-byte file gives a tail of 2.
    const qint64 tail = std::min<qint64>(f.size() - 2, 1024);
    f.seek(f.size() - tail);
    const QByteArray end = f.read(tail);
    qsizetype last = end.size();
    while (last > 0 && (end.at(last - 1) == '\0' || end.at(last - 1) == '\xFF'))
        --last; // padding after the marker
    // The marker itself ends in 0xD9, preceded by 0xFF.
    return last >= 2 && end.at(last - 1) == '\xD9' && end.at(last - 2) == '\xFF';
}

TPictureLoad LoadPicture(const QString& fileName, bool autoTransform, int maxSide) {
    TPictureLoad out;
    QImageReader reader(fileName);
    reader.setAutoTransform(autoTransform);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    out.FileSize = size;
    if (!size.isValid() || size.isEmpty())
        return out; // no picture header
    if (qint64(size.width()) * size.height() > kMaxPicturePixels) {
        out.Status = TPictureLoad::TooLarge;
        return out;
    }
    if (reader.format() == "jpeg" && !JpegComplete(fileName)) {
        out.Status = TPictureLoad::Incomplete;
        return out;
    }
    // A picture that is reduced anyway is decoded reduced: for a JPEG the decoder
    // then skips most of the work (libjpeg's scaled decode) and the full-size
    // picture never exists in memory. The bound is a square, so the picture's
    // orientation does not change the result.
    if (maxSide > 0 && std::max(size.width(), size.height()) > maxSide)
        reader.setScaledSize(size.scaled(maxSide, maxSide, Qt::KeepAspectRatio));
    QImage img;
    if (!reader.read(&img) || img.isNull() || img.width() == 0 || img.height() == 0)
        return out;
    if (maxSide > 0 && std::max(img.width(), img.height()) > maxSide)
        img = img.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    out.Image = img;
    out.Status = TPictureLoad::Ok;
    return out;
}
