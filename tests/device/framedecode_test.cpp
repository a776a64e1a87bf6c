// Camera frames decoded in the layouts cameras deliver: the luminance is read
// where it lies (planes, packed YUV with every second byte, packed RGB).
#include "device/barcodedecoder.h"
#include "device/framedecode.h"
#include "support/barcodepictures.h"

#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <cstring>

namespace {

// The gray picture as a frame of the given layout (neutral chroma).
QVideoFrame FrameOf(const QImage& picture, QVideoFrameFormat::PixelFormat pf) {
    // Only brightness matters for the bars, so every layout starts from the same gray values.
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    // RGB32 rows can be copied as they are, because the frame format is derived from the image
    // format and both then have the same byte order.
    if (pf == QVideoFrameFormat::Format_BGRX8888) {
        const QImage rgb = gray.convertToFormat(QImage::Format_RGB32);
        QVideoFrame frame(QVideoFrameFormat(rgb.size(), QVideoFrameFormat::pixelFormatFromImageFormat(rgb.format())));
        if (frame.map(QVideoFrame::WriteOnly)) {
            // Copied row by row, since a frame's rows may be padded and longer than width × 4
            // bytes.
            for (int y = 0; y < rgb.height(); ++y)
                std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgb.constScanLine(y), size_t(rgb.width()) * 4);
            frame.unmap();
        }
        return frame;
    }
    QVideoFrame frame(QVideoFrameFormat(gray.size(), pf));
    if (!frame.map(QVideoFrame::WriteOnly))
        return frame;
    // 128 is the neutral chroma value. All planes are filled first, then the luminance is written
    // over its own bytes, so whatever stays at 128 is chroma or padding.
    for (int p = 0; p < frame.planeCount(); ++p)
        std::memset(frame.bits(p), 128, size_t(frame.mappedBytes(p)));
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* src = gray.constScanLine(y);
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < gray.width(); ++x) {
            // Packed YUV has two bytes per pixel: the luminance of pixel 5 lies at byte 10 in YUYV
            // and at byte 11 in UYVY. Y8, NV12 and YUV420P keep it in plane 0 with one byte per
            // pixel.
            switch (pf) {
            case QVideoFrameFormat::Format_YUYV:
                row[2 * x] = src[x];
                break;
            case QVideoFrameFormat::Format_UYVY:
                row[2 * x + 1] = src[x];
                break;
            default:
                row[x] = src[x];
            }
        }
    }
    // The write mapping has to end before the decoder can map the frame for reading.
    frame.unmap();
    return frame;
}

} // namespace

// Each test builds a frame with FrameOf and compares the text DecodeVideoFrame returns; an empty
// text means that no code was found.
class FrameDecodeTest : public QObject {
    Q_OBJECT
private slots:
    // The format travels as an int, which needs no metatype of its own; layouts() casts it back.
    void layouts_data() {
        QTest::addColumn<int>("pixelFormat");
        QTest::newRow("Y8") << int(QVideoFrameFormat::Format_Y8);
        QTest::newRow("NV12") << int(QVideoFrameFormat::Format_NV12);
        QTest::newRow("YUV420P") << int(QVideoFrameFormat::Format_YUV420P);
        QTest::newRow("YUYV") << int(QVideoFrameFormat::Format_YUYV);
        QTest::newRow("UYVY") << int(QVideoFrameFormat::Format_UYVY);
        QTest::newRow("BGRX8888") << int(QVideoFrameFormat::Format_BGRX8888);
    }
    void layouts() {
        QFETCH(int, pixelFormat);
        const QImage gray = BarcodePicture("Code 128", "Z-2024-0815", 3, QSize(640, 360));
        const QVideoFrame frame = FrameOf(gray, QVideoFrameFormat::PixelFormat(pixelFormat));
        QVERIFY(frame.isValid());
        // One decoder serves both pictures, so the second result also shows that it can be used
        // again.
        TBarcodeDecoderObject decoder;
        QCOMPARE(DecodeVideoFrame(decoder, frame), QString("Z-2024-0815"));
        // Light bars on a dark ground: the inverted pass reads the same bytes.
        QImage inverted = gray;
        // QImage detaches on writing, so inverting the copy leaves the first picture as it was.
        inverted.invertPixels();
        QCOMPARE(DecodeVideoFrame(decoder, FrameOf(inverted, QVideoFrameFormat::PixelFormat(pixelFormat))),
                 QString("Z-2024-0815"));
    }

    void withoutCode() {
        TBarcodeDecoderObject decoder;
        const QImage noise = NoisePicture(QSize(320, 240), 3).convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE(DecodeVideoFrame(decoder, FrameOf(noise, QVideoFrameFormat::Format_YUYV)), QString());
        // A default-constructed frame has no data to map and has to give an empty text as well.
        QCOMPARE(DecodeVideoFrame(decoder, QVideoFrame()), QString());
    }
};

QObject* NewFrameDecodeTest() {
    return new FrameDecodeTest;
}

#include "framedecode_test.moc"
