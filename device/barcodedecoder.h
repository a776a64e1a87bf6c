#pragma once
// Barcode decoding over zxing-cpp.
//
// TBarcodeDecoder holds the options of a decoding run and returns every symbol
// found in a picture; TBarcodeDecoderObject is what the camera uses: the first
// symbol's text, trimmed. Pictures are read where they lie: a QImage in a
// gray, RGB or BGR layout and a frame's luminance plane are handed to the
// library as views, without a copy. Only a picture in another layout is
// converted to gray once, and the inverted second pass (TryInvert) builds one
// inverted luminance buffer.
//
// No picture may end the program: zxing-cpp 1.4 aborts on an assertion when one
// reading run keeps two linear symbols it cannot tell apart (two copies of one
// label, or a misread beside a good read). Linear symbols are therefore read one
// per run, each painted over in a private gray copy before the next run; the
// camera's first-symbol reading asks the library for one symbol only.
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <stdexcept>

class QImage;

enum class TBinarizer { biLocalAverage, biGlobalHistogram, biFixedThreshold, biCast };
enum class TEanAddOn { eqIgnore, eaRead, eaRequire };
enum class TTextMode { tmPlain, tmECI, tmHumanReadable, tmHex, tmEscaped };
enum class TErrorType { etNone, etFormat, etChecksum, etUnsupported };
enum class TContentType { ctText, ctBinary, ctMixed, ctGS1, ctISO15434, ctUnknownECI };

// In this order; format k (1..17) is the library's flag 2^(k-1).
enum class TFormat {
    Unknown,
    Aztec,
    Codabar,
    Code39,
    Code93,
    Code128,
    DataBar,
    DataBarExpanded,
    DataMatrix,
    EAN8,
    EAN13,
    ITF,
    MaxiCode,
    PDF417,
    QRCode,
    UPCA,
    UPCE,
    MicroQRCode,
};
constexpr int kFormatCount = 18;

// "Unknown", "Aztec", ..., "Micro QR Code".
QString FormatName(TFormat format);

// A set of formats.
class TFormats {
public:
    TFormats() = default;
    static TFormats All(); // every format except Unknown
    bool Contains(TFormat f) const { return (Bits & Bit(f)) != 0; }
    void Include(TFormat f) { Bits |= Bit(f); }
    void Exclude(TFormat f) { Bits &= ~Bit(f); }
    bool IsEmpty() const { return Bits == 0; }
    // The library's flag value: member k becomes bit 2^(k-1); Unknown adds nothing.
    quint32 LibraryFlags() const { return Bits >> 1; }
    bool operator==(const TFormats&) const = default;

private:
    static quint32 Bit(TFormat f) { return quint32(1) << int(f); }
    quint32 Bits = 0;
};

// One decoded symbol.
struct TDecodeResult {
    TErrorType ErrorType = TErrorType::etNone;
    QByteArray ErrorMessage;
    TFormat Format = TFormat::Unknown;
    QString FormatName;
    QByteArray Data;
    QString Text;
    QByteArray TextUtf8;
    QByteArray RenderedText;
    QString EccLevel;
    QByteArray EccLevelUtf8;
    TContentType ContentType = TContentType::ctText;
    QByteArray Version;
    bool HasEci = false;
    QByteArray EciData;
    QPoint TopLeft, TopRight, BottomLeft, BottomRight; // picture coordinates
    int LineCount = 0;
    int Orientation = 0;
    bool Inverted = false;
    bool Mirrored = false;
    QByteArray SymbologyIdentifier;
    int SequenceSize = -1;
    int SequenceIndex = -1;
    QByteArray SequenceId;
    bool ReaderInit = false;
};
using TDecodeResults = QList<TDecodeResult>;

// A failure inside the decoding library.
class EBarcodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A gray picture where it lies: one luminance byte per pixel, PixelStride bytes
// apart, rows RowStride bytes apart (for example the Y plane of a camera frame,
// or the Y bytes of a packed YUYV frame with PixelStride 2). Not owned.
struct TLuminanceView {
    const uchar* Data = nullptr;
    int Width = 0;
    int Height = 0;
    int RowStride = 0;   // 0: Width × PixelStride
    int PixelStride = 1; // 0 counts as 1
};

class TBarcodeDecoder {
public:
    TBarcodeDecoder();

    TBinarizer Binarizer = TBinarizer::biLocalAverage;
    QString CharacterSet;
    TEanAddOn EanAddOn = TEanAddOn::eqIgnore;
    TFormats Formats = TFormats::All();
    quint8 MaxBarcodeCount = 255;
    qint32 MinLineCount = 2;
    bool PureBarcode = false;
    bool ReturnCodabarStartEnd = false;
    bool ReturnErrors = true;
    TTextMode TextMode = TTextMode::tmHumanReadable; // the library decodes human-readable text only
    bool TryCode39ExtendedMode = false;
    bool TryDownscale = false;
    bool TryHarder = true;
    bool TryRotate = true;
    bool TryInvert = true;
    bool ValidateCode39 = false;
    bool ValidateITF = false;

    // Every symbol of the whole picture / of a part of it (clamped to the
    // picture; corners in picture coordinates). Library failures raise EBarcodeError.
    TDecodeResults Decode(const QImage& bitmap) const;
    TDecodeResults Decode(const QImage& bitmap, const QRect& rect) const;
    TDecodeResults Decode(const TLuminanceView& view) const;
    // The first symbol read without an error (none or one result): what the
    // camera needs, and cheaper than every symbol.
    TDecodeResults DecodeFirst(const QImage& bitmap) const;
    TDecodeResults DecodeFirst(const TLuminanceView& view) const;

private:
    TDecodeResults DecodeImage(const QImage& bitmap, const QRect& rect, bool first) const;
    TDecodeResults DecodeLuminance(const TLuminanceView& view, bool first) const;
};

// The camera's decoder: the text of the first symbol read without an error,
// trimmed; empty when nothing was found or the library failed. A symbol the
// library marks as an error (a wrong EAN check digit, a damaged code) is no
// result: a misread meter number never reaches a field.
class TBarcodeDecoderObject {
public:
    TBarcodeDecoderObject() = default;
    QString Decode(const QImage& bitmap);
    QString Decode(const TLuminanceView& view);

    TBarcodeDecoder BarcodeDecoder;
};
