/*
 * Draws barcode test pictures in 8-bit gray. A format name picks the symbology, zxing-cpp encodes
 * the text into a matrix of one pixel per module, and that matrix is scaled here and, if asked,
 * centred on a canvas. Noise comes from a seeded generator, so equal input gives equal pixels, and
 * a pure noise frame is a flat gray image sent through the same noise step.
 */
#include "support/barcodepictures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>
#include <QRandomGenerator>

namespace {

ZXing::BarcodeFormat FormatOf(const QString& name) {
    if (name == QLatin1String("EAN-13"))
        return ZXing::BarcodeFormat::EAN13;
    if (name == QLatin1String("EAN-8"))
        return ZXing::BarcodeFormat::EAN8;
    if (name == QLatin1String("Code 128"))
        return ZXing::BarcodeFormat::Code128;
    if (name == QLatin1String("Code 39"))
        return ZXing::BarcodeFormat::Code39;
    if (name == QLatin1String("QR Code"))
        return ZXing::BarcodeFormat::QRCode;
    if (name == QLatin1String("Data Matrix"))
        return ZXing::BarcodeFormat::DataMatrix;
    // Names match exactly, case included; None makes BarcodePicture return a null image before a
    // writer is built.
    return ZXing::BarcodeFormat::None;
}

} // namespace

QImage BarcodePicture(const QString& format, const QString& text, int module, QSize canvasSize) {
    const ZXing::BarcodeFormat f = FormatOf(format);
    if (f == ZXing::BarcodeFormat::None)
        return QImage();
    ZXing::MultiFormatWriter writer(f);
    writer.setMargin(f == ZXing::BarcodeFormat::QRCode || f == ZXing::BarcodeFormat::DataMatrix ? 2 : 10);
    if (f == ZXing::BarcodeFormat::QRCode || f == ZXing::BarcodeFormat::DataMatrix)
        writer.setEncoding(ZXing::CharacterSet::UTF8);
    // The writer's smallest size: one pixel per module.
    const ZXing::BitMatrix bits = writer.encode(text.toStdWString(), 1, 1);
    const bool linear = f != ZXing::BarcodeFormat::QRCode && f != ZXing::BarcodeFormat::DataMatrix;
    const int w = bits.width() * module;
    // A linear code is the same in every row, so matrix row 0 is stretched: module 3 gives 90
    // pixels, module 1 the minimum of 40.
    const int h = linear ? std::max(40, 30 * module) : bits.height() * module;
    QImage code(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar* row = code.scanLine(y);
        const int by = linear ? 0 : y / module;
        for (int x = 0; x < w; ++x)
            row[x] = bits.get(x / module, by) ? 0 : 255;
    }
    if (canvasSize.isEmpty())
        return code;
    QImage canvas(canvasSize, QImage::Format_Grayscale8);
    canvas.fill(QColor(200, 200, 200));
    QPainter p(&canvas);
    p.drawImage((canvasSize.width() - w) / 2, (canvasSize.height() - h) / 2, code);
    return canvas;
}

QImage NoisePicture(QSize size, quint32 seed) {
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(QColor(128, 128, 128));
    return WithNoise(img, 60, seed);
}

QImage WithNoise(const QImage& picture, int amplitude, quint32 seed) {
    QImage img = picture.convertToFormat(QImage::Format_Grayscale8);
    QRandomGenerator rng(seed);
    for (int y = 0; y < img.height(); ++y) {
        uchar* row = img.scanLine(y);
        // The upper bound of bounded is exclusive, hence the + 1: amplitude 60 shifts by -60 to
        // 60. The clamp holds 250 + 60 at 255, where uchar would wrap to 54.
        for (int x = 0; x < img.width(); ++x)
            row[x] = uchar(std::clamp(int(row[x]) + rng.bounded(-amplitude, amplitude + 1), 0, 255));
    }
    return img;
}
