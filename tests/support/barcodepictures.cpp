#include "support/barcodepictures.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>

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
    if (name == QLatin1String("ITF"))
        return ZXing::BarcodeFormat::ITF;
    if (name == QLatin1String("QR Code"))
        return ZXing::BarcodeFormat::QRCode;
    if (name == QLatin1String("Data Matrix"))
        return ZXing::BarcodeFormat::DataMatrix;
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

QImage EanPicture(const QString& digits, int module, int height) {
    static const char* const kL[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                       "0110001", "0101111", "0111011", "0110111", "0001011"};
    // Which of the left digits of an EAN-13 use the G set, by its first digit.
    static const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                            "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};
    const int n = int(digits.size());
    if ((n != 13 && n != 8) || module < 1 || height < 1)
        return QImage();
    for (QChar c : digits)
        if (!c.isDigit() || c.unicode() > '9')
            return QImage();
    const auto digit = [&](int i) { return digits.at(i).unicode() - '0'; };
    const auto rCode = [&](int d) {
        QString r = QString::fromLatin1(kL[d]);
        for (QChar& c : r)
            c = c == '0' ? '1' : '0';
        return r;
    };
    QString bits = "101";
    const int half = n == 13 ? 6 : 4;
    const int first = n == 13 ? 1 : 0;
    for (int i = 0; i < half; ++i) {
        const int d = digit(first + i);
        if (n == 13 && kParity[digit(0)][i] == 'G') {
            QString g = rCode(d);
            std::reverse(g.begin(), g.end());
            bits += g;
        } else {
            bits += QString::fromLatin1(kL[d]);
        }
    }
    bits += "01010";
    for (int i = 0; i < half; ++i)
        bits += rCode(digit(first + half + i));
    bits += "101";
    const int quiet = 10;
    QImage img((int(bits.size()) + 2 * quiet) * module, height, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 0; y < height; ++y) {
        uchar* row = img.scanLine(y);
        for (int i = 0; i < bits.size(); ++i)
            if (bits.at(i) == '1')
                memset(row + (quiet + i) * module, 0, size_t(module));
    }
    return img;
}

QImage Composed(QSize canvasSize, const QList<QPair<QPoint, QImage>>& parts) {
    QImage canvas(canvasSize, QImage::Format_Grayscale8);
    canvas.fill(QColor(200, 200, 200));
    QPainter p(&canvas);
    for (const auto& part : parts)
        p.drawImage(part.first, part.second);
    p.end();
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
