// Camera frames through the decoder path: the input describes a frame (size,
// ground, noise, memory layout) and up to six things drawn on it: linear and
// matrix symbols (EAN-13, EAN-8 and UPC-A with right or wrong check digits,
// Code 128, Code 39, ITF, QR Code, Data Matrix), copies of the symbol drawn
// before, stripes and inverted patches that damage them, and raw pixels taken
// from the input. The frame goes through the camera's frame path
// (DecodeVideoFrame) and through the decoder that reports every symbol.
// Properties: no frame ends the program; the camera's answer is the text of a
// symbol without error, and an EAN/UPC answer carries a right check digit;
// every symbol reported without error and of an EAN/UPC format does too.
#include "device/barcodedecoder.h"
#include "device/framedecode.h"
#include "fuzz/fuzzsupport.h"
#include "support/barcodepictures.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <cstring>

namespace {

// Reads the input byte by byte; zeros after its end.
struct TReader {
    const uint8_t* Data;
    size_t Size;
    size_t Pos = 0;
    uint8_t Next() { return Pos < Size ? Data[Pos++] : 0; }
    bool AtEnd() const { return Pos >= Size; }
};

int CheckDigit(const QString& digits) {
    // Weights 3 and 1 from the right, the check digit left out.
    int sum = 0;
    for (int i = int(digits.size()) - 1, w = 3; i >= 0; --i, w = 4 - w)
        sum += (digits.at(i).unicode() - '0') * w;
    return (10 - sum % 10) % 10;
}

bool CheckDigitRight(const QString& code) {
    if (code.size() < 2)
        return false;
    for (QChar c : code)
        if (c < '0' || c > '9')
            return false;
    return CheckDigit(code.left(code.size() - 1)) == code.back().unicode() - '0';
}

QString Digits(TReader& in, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar('0' + in.Next() % 10);
    return s;
}

QString Text(TReader& in, int n) {
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(0x20 + in.Next() % 0x5F);
    return s;
}

// One symbol picture from the input; null when the writer refuses the text.
QImage Symbol(TReader& in) {
    const uint8_t kind = in.Next();
    const int module = 1 + in.Next() % 3;
    const bool wrongCheck = in.Next() & 1;
    const int height = 12 + in.Next() % 60;
    QImage pic;
    switch (kind % 8) {
    case 0:
    case 1:
    case 2: { // EAN-13, EAN-8, UPC-A (an EAN-13 with a leading 0)
        const int n = kind % 8 == 1 ? 7 : 12;
        QString d = Digits(in, n);
        if (kind % 8 == 2)
            d[0] = '0';
        const int check = (CheckDigit(d) + (wrongCheck ? 1 + in.Next() % 9 : 0)) % 10;
        pic = EanPicture(d + QChar('0' + check), module, height);
        break;
    }
    case 3:
        pic = BarcodePicture("Code 128", Text(in, 1 + in.Next() % 12), module);
        break;
    case 4:
        pic = BarcodePicture("Code 39", Text(in, 1 + in.Next() % 8).toUpper().remove(QRegularExpression("[^A-Z0-9 ]")),
                             module);
        break;
    case 5:
        pic = BarcodePicture("QR Code", Text(in, 1 + in.Next() % 20), module + 1);
        break;
    case 6:
        pic = BarcodePicture("Data Matrix", Text(in, 1 + in.Next() % 12), module + 1);
        break;
    default:
        pic = BarcodePicture("ITF", Digits(in, 2 * (1 + in.Next() % 5)), module);
        break;
    }
    if (pic.isNull())
        return pic;
    if (pic.height() > height && kind % 8 != 5 && kind % 8 != 6)
        pic = pic.copy(0, 0, pic.width(), height);
    const int turn = in.Next() % 4;
    if (turn)
        pic = pic.transformed(QTransform().rotate(90 * turn));
    return pic;
}

QImage Frame(TReader& in) {
    const int w = 48 + (in.Next() % 16) * 8;
    const int h = 32 + (in.Next() % 16) * 8;
    QImage frame(w, h, QImage::Format_Grayscale8);
    frame.fill(QColor::fromRgb(in.Next(), in.Next(), in.Next()).value());
    QImage last;
    QPainter p(&frame);
    for (int things = 0; things < 6 && !in.AtEnd(); ++things) {
        const uint8_t what = in.Next();
        const QPoint at(int(in.Next()) * w / 256 - 20, int(in.Next()) * h / 256 - 20);
        switch (what % 6) {
        case 0:
        case 1:
        case 2: { // a symbol
            try {
                last = Symbol(in);
            } catch (const std::exception&) {
                last = QImage(); // the writer refused the text
            }
            if (!last.isNull())
                p.drawImage(at, last);
            break;
        }
        case 3: // a copy of the symbol before
            if (!last.isNull())
                p.drawImage(at, last);
            break;
        case 4: { // a stripe or an inverted patch over what is there
            const QRect r(at, QSize(1 + in.Next() % 40, 1 + in.Next() % 40));
            if (in.Next() & 1) {
                p.end();
                QImage patch = frame.copy(r);
                patch.invertPixels();
                p.begin(&frame);
                p.drawImage(r.topLeft(), patch);
            } else {
                p.fillRect(r, QColor::fromRgb(in.Next(), in.Next(), in.Next()));
            }
            break;
        }
        default: { // raw pixels from the input
            const int rw = 1 + in.Next() % 32, rh = 1 + in.Next() % 16;
            QImage raw(rw, rh, QImage::Format_Grayscale8);
            for (int y = 0; y < rh; ++y)
                for (int x = 0; x < rw; ++x)
                    raw.scanLine(y)[x] = in.Next();
            const int scale = 1 + in.Next() % 4;
            p.drawImage(QRect(at, QSize(rw * scale, rh * scale)), raw);
            break;
        }
        }
    }
    p.end();
    const int noise = in.Next() % 64;
    return noise > 8 ? WithNoise(frame, noise, in.Next()) : frame;
}

// The gray frame in one of the camera layouts (neutral chroma).
QVideoFrame VideoFrame(const QImage& gray, int layout) {
    static const QVideoFrameFormat::PixelFormat kLayouts[] = {
        QVideoFrameFormat::Format_Y8,   QVideoFrameFormat::Format_NV12,     QVideoFrameFormat::Format_YUV420P,
        QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_UYVY,     QVideoFrameFormat::Format_BGRX8888,
    };
    const QVideoFrameFormat::PixelFormat pf = kLayouts[layout % 6];
    if (pf == QVideoFrameFormat::Format_BGRX8888) {
        const QImage rgb = gray.convertToFormat(QImage::Format_RGB32);
        QVideoFrame frame(QVideoFrameFormat(rgb.size(), pf));
        if (frame.map(QVideoFrame::WriteOnly)) {
            for (int y = 0; y < rgb.height(); ++y)
                std::memcpy(frame.bits(0) + y * frame.bytesPerLine(0), rgb.constScanLine(y), size_t(rgb.width()) * 4);
            frame.unmap();
        }
        return frame;
    }
    QVideoFrame frame(QVideoFrameFormat(gray.size(), pf));
    if (!frame.map(QVideoFrame::WriteOnly))
        return frame;
    for (int pl = 0; pl < frame.planeCount(); ++pl)
        std::memset(frame.bits(pl), 128, size_t(frame.mappedBytes(pl)));
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* src = gray.constScanLine(y);
        uchar* row = frame.bits(0) + y * frame.bytesPerLine(0);
        for (int x = 0; x < gray.width(); ++x) {
            if (pf == QVideoFrameFormat::Format_YUYV)
                row[2 * x] = src[x];
            else if (pf == QVideoFrameFormat::Format_UYVY)
                row[2 * x + 1] = src[x];
            else
                row[x] = src[x];
        }
    }
    frame.unmap();
    return frame;
}

bool IsEanFormat(TFormat f) {
    return f == TFormat::EAN13 || f == TFormat::EAN8 || f == TFormat::UPCA;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReader in{data, size};
    const uint8_t layout = in.Next();
    const uint8_t options = in.Next();
    const QImage gray = Frame(in);

    TBarcodeDecoderObject camera;
    TBarcodeDecoder& d = camera.BarcodeDecoder;
    d.TryRotate = !(options & 1);
    d.TryInvert = !(options & 2);
    if (options & 4)
        d.Binarizer = TBinarizer(1 + (options >> 6) % 3);
    if (options & 8)
        d.MinLineCount = 1;

    // The camera's frame path for a quarter of the inputs (its layouts are read
    // in place), the first symbol of the gray picture for the others.
    if (layout & 0xC0) {
        TDecodeResults first;
        try {
            first = d.DecodeFirst(gray);
        } catch (const EBarcodeError&) {
            // The library gave up on the picture (a damaged symbol): a result, not a crash.
        }
        FUZZ_CHECK(first.size() <= 1, "%d first results", int(first.size()));
        if (!first.isEmpty()) {
            const TDecodeResult& r = first.first();
            FUZZ_CHECK(r.ErrorType == TErrorType::etNone, "the first result has error %d", int(r.ErrorType));
            FUZZ_CHECK(!IsEanFormat(r.Format) || CheckDigitRight(r.Text), "%s [%s] with a wrong check digit",
                       FuzzShow(r.FormatName).constData(), FuzzShow(r.Text).constData());
        }
    } else {
        const QString text = DecodeVideoFrame(camera, VideoFrame(gray, layout));
        FUZZ_CHECK(text == text.trimmed(), "untrimmed text [%s]", FuzzShow(text).constData());
    }

    if (options & 16) {
        // Every symbol, with a small limit now and then.
        if (options & 32)
            d.MaxBarcodeCount = 1 + options % 3;
        TDecodeResults all;
        try {
            all = d.Decode(gray);
        } catch (const EBarcodeError&) {
        }
        FUZZ_CHECK(all.size() <= d.MaxBarcodeCount, "%d symbols over the limit %d", int(all.size()),
                   int(d.MaxBarcodeCount));
        for (const TDecodeResult& r : all)
            FUZZ_CHECK(r.ErrorType != TErrorType::etNone || !IsEanFormat(r.Format) || CheckDigitRight(r.Text),
                       "%s [%s] without error and with a wrong check digit", FuzzShow(r.FormatName).constData(),
                       FuzzShow(r.Text).constData());
    }
    return 0;
}
