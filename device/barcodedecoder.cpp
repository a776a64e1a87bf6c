/*
 * Finds barcodes in images by way of the ZXing library and returns them as the program's own
 * result type. The decoder's Decode methods wrap a QImage or a raw luminance buffer in a library
 * view, copying pixels only when the library has no matching layout. DecodeView then reads that
 * view with the options from HintsOf, converts the hits and, if there were none, can try again
 * with inverted brightness. The object wrapper at the end reduces this to the trimmed text of the
 * first hit and turns exceptions into an empty string.
 */
#include "device/barcodedecoder.h"

#include "common/utils.h"

// Has to stand before the ZXing include: it makes the library return text as a UTF-8 std::string,
// which Bytes expects.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <vector>

namespace {

// Indexed by the numeric value of TFormat, so both must keep the same order.
const char* const kFormatNames[kFormatCount] = {
    "Unknown",  "Aztec",  "Codabar",  "Code 39", "Code 93",  "Code 128", "DataBar", "DataBar Expanded", "Data Matrix",
    "EAN-8",    "EAN-13", "ITF",      "MaxiCode", "PDF417",  "QR Code",  "UPC-A",   "UPC-E",            "Micro QR Code",
};

QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Format number k belongs to flag bit k - 1: the flag 4 is 1 << 2 and gives k = 3, Code 39. A zero
// or combined flag equals no single bit and yields Unknown.
TFormat FormatOfFlag(ZXing::BarcodeFormat flag) {
    const auto bits = quint32(flag);
    for (int k = 1; k < kFormatCount; ++k) {
        if (bits == (quint32(1) << (k - 1)))
            return TFormat(k);
    }
    return TFormat::Unknown;
}

ZXing::DecodeHints HintsOf(const TBarcodeDecoder& d) {
    ZXing::DecodeHints h;
    h.setFormats(ZXing::BarcodeFormats(ZXing::BarcodeFormat(d.Formats.LibraryFlags())));
    h.setTryHarder(d.TryHarder);
    h.setTryRotate(d.TryRotate);
    h.setTryDownscale(d.TryDownscale);
    // The enum is cast by number, as EanAddOn is below, so its values have to agree with the
    // library's.
    h.setBinarizer(ZXing::Binarizer(int(d.Binarizer)));
    h.setIsPure(d.PureBarcode);
    // Without the clamp the narrowing to eight bits would wrap, turning 256 into 0.
    h.setMinLineCount(quint8(std::clamp(d.MinLineCount, 0, 255)));
    h.setMaxNumberOfSymbols(d.MaxBarcodeCount);
    h.setCharacterSet(d.CharacterSet.toStdString());
    h.setTryCode39ExtendedMode(d.TryCode39ExtendedMode);
    h.setValidateCode39CheckSum(d.ValidateCode39);
    h.setValidateITFCheckSum(d.ValidateITF);
    h.setReturnCodabarStartEnd(d.ReturnCodabarStartEnd);
    h.setReturnErrors(d.ReturnErrors);
    h.setEanAddOnSymbol(ZXing::EanAddOnSymbol(int(d.EanAddOn)));
    return h;
}

QPoint Moved(const ZXing::PointI& p, const QPoint& offset) {
    return QPoint(p.x, p.y) + offset;
}

// The offset moves the corners from the cropped view back into the caller's image: a corner at
// (12, 8) with offset (100, 50) becomes (112, 58).
TDecodeResult Convert(const ZXing::Result& r, const QPoint& offset, bool inverted) {
    TDecodeResult d;
    d.ErrorType = TErrorType(int(r.error().type()));
    d.ErrorMessage = Bytes(r.error().msg());
    d.Format = FormatOfFlag(r.format());
    d.FormatName = FormatName(d.Format);
    const ZXing::ByteArray& bytes = r.bytes();
    d.Data = QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    d.TextUtf8 = Bytes(r.text());
    d.Text = QString::fromUtf8(d.TextUtf8);
    d.RenderedText = d.TextUtf8;
    d.EccLevelUtf8 = Bytes(r.ecLevel());
    d.EccLevel = QString::fromUtf8(d.EccLevelUtf8);
    d.ContentType = TContentType(int(r.contentType()));
    d.HasEci = r.hasECI();
    const ZXing::ByteArray eci = r.bytesECI();
    d.EciData = QByteArray(reinterpret_cast<const char*>(eci.data()), qsizetype(eci.size()));
    const ZXing::Position& pos = r.position();
    d.TopLeft = Moved(pos.topLeft(), offset);
    d.TopRight = Moved(pos.topRight(), offset);
    d.BottomLeft = Moved(pos.bottomLeft(), offset);
    d.BottomRight = Moved(pos.bottomRight(), offset);
    d.LineCount = r.lineCount();
    d.Orientation = r.orientation();
    d.Inverted = inverted;
    d.Mirrored = r.isMirrored();
    d.SymbologyIdentifier = Bytes(r.symbologyIdentifier());
    d.SequenceSize = r.sequenceSize();
    d.SequenceIndex = r.sequenceIndex();
    d.SequenceId = Bytes(r.sequenceId());
    d.ReaderInit = r.readerInit();
    return d;
}

// The inverted luminance of a view, computed with the library's own weights.
std::vector<uint8_t> InvertedLuminance(const ZXing::ImageView& v) {
    std::vector<uint8_t> out(size_t(v.width()) * size_t(v.height()));
    const ZXing::ImageFormat f = v.format();
    const int stride = ZXing::PixStride(f);
    for (int y = 0; y < v.height(); ++y) {
        const uint8_t* row = v.data(0, y);
        uint8_t* dst = out.data() + size_t(y) * size_t(v.width());
        if (f == ZXing::ImageFormat::Lum) {
            // Source pixels may lie more than one byte apart, while the output is packed with one
            // byte per pixel.
            for (int x = 0; x < v.width(); ++x)
                dst[x] = uint8_t(255 - row[x * v.pixStride()]);
            continue;
        }
        const int ri = ZXing::RedIndex(f), gi = ZXing::GreenIndex(f), bi = ZXing::BlueIndex(f);
        for (int x = 0; x < v.width(); ++x) {
            const uint8_t* p = row + x * stride;
            // The weights add up to 1024, so the shift by 10 divides by their sum and 0x200
            // rounds. Pure red gives (306 * 255 + 512) >> 10 = 76, stored as 255 - 76 = 179.
            const int lum = (306 * p[ri] + 601 * p[gi] + 117 * p[bi] + 0x200) >> 10;
            dst[x] = uint8_t(255 - lum);
        }
    }
    return out;
}

TDecodeResults DecodeView(const TBarcodeDecoder& d, const ZXing::ImageView& view, const QPoint& offset) {
    TDecodeResults results;
    if (d.Formats.IsEmpty() || view.width() < 1 || view.height() < 1)
        return results;
    try {
        const ZXing::DecodeHints hints = HintsOf(d);
        const ZXing::Results found = ZXing::ReadBarcodes(view, hints);
        for (const ZXing::Result& r : found)
            results.append(Convert(r, offset, false));
        // The second pass runs only when the first returned nothing, so in an image with both
        // kinds the inverted codes are not reported.
        if (results.isEmpty() && d.TryInvert) {
            // The library of this version has no inverted pass of its own: light
            // bars on a dark ground are read from an inverted copy.
            const std::vector<uint8_t> inverted = InvertedLuminance(view);
            // This view only points into the vector, which therefore has to outlive the second
            // read.
            const ZXing::ImageView inv(inverted.data(), view.width(), view.height(), ZXing::ImageFormat::Lum);
            for (const ZXing::Result& r : ZXing::ReadBarcodes(inv, hints))
                results.append(Convert(r, offset, true));
        }
    } catch (const std::exception& e) {
        throw EBarcodeError(e.what());
    }
    return results;
}

// The library's layout of a QImage format; None when it has no such layout.
ZXing::ImageFormat LibraryFormat(QImage::Format f) {
    switch (f) {
    case QImage::Format_Grayscale8:
        return ZXing::ImageFormat::Lum;
    case QImage::Format_RGB888:
        return ZXing::ImageFormat::RGB;
    case QImage::Format_BGR888:
        return ZXing::ImageFormat::BGR;
    // Alpha plays no part in the reading: the fourth byte is skipped as padding.
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return ZXing::ImageFormat::RGBX;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        // 0xAARRGGBB words: in memory B, G, R, A on little-endian machines.
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
    default:
        return ZXing::ImageFormat::None;
    }
}

} // namespace

QString FormatName(TFormat format) {
    const int k = int(format);
    return QString::fromLatin1(k >= 0 && k < kFormatCount ? kFormatNames[k] : kFormatNames[0]);
}

TFormats TFormats::All() {
    TFormats f;
    for (int k = 1; k < kFormatCount; ++k)
        f.Include(TFormat(k));
    return f;
}

TBarcodeDecoder::TBarcodeDecoder() = default;

TDecodeResults TBarcodeDecoder::Decode(const QImage& bitmap) const {
    return Decode(bitmap, bitmap.rect());
}

TDecodeResults TBarcodeDecoder::Decode(const QImage& bitmap, const QRect& rect) const {
    const QRect r = rect.intersected(bitmap.rect());
    if (Formats.IsEmpty() || r.width() < 1 || r.height() < 1)
        return {};
    ZXing::ImageFormat f = LibraryFormat(bitmap.format());
    QImage converted;
    const QImage* img = &bitmap;
    if (f == ZXing::ImageFormat::None) {
        converted = bitmap.copy(r).convertToFormat(QImage::Format_Grayscale8);
        img = &converted;
        f = ZXing::ImageFormat::Lum;
    }
    // A converted image holds just the cut-out and starts at (0, 0), whereas the original still
    // has to be cropped to r. The offset is r.topLeft() in both cases, so corners refer to the
    // full bitmap.
    const QRect part = img == &bitmap ? r : converted.rect();
    // The row length is passed because QImage pads the rows it allocates to 4 bytes: a grey row of
    // 10 pixels takes 12.
    const ZXing::ImageView whole(img->constBits(), img->width(), img->height(), f, int(img->bytesPerLine()));
    return DecodeView(*this, whole.cropped(part.left(), part.top(), part.width(), part.height()), r.topLeft());
}

TDecodeResults TBarcodeDecoder::Decode(const TLuminanceView& view) const {
    if (!view.Data || view.Width < 1 || view.Height < 1)
        return {};
    // A pixel stride below 1 counts as 1, and a row stride that is not positive is derived: Width
    // 640 with PixelStride 2 gives 1280 bytes.
    const int pixStride = std::max(1, view.PixelStride);
    const ZXing::ImageView v(view.Data, view.Width, view.Height, ZXing::ImageFormat::Lum,
                             view.RowStride > 0 ? view.RowStride : view.Width * pixStride, pixStride);
    return DecodeView(*this, v, QPoint());
}

// An empty string can mean no barcode, a code without text or a failed decode; a caller that needs
// the difference has to use the decoder itself.
QString TBarcodeDecoderObject::Decode(const QImage& bitmap) {
    try {
        const TDecodeResults r = BarcodeDecoder.Decode(bitmap);
        return r.isEmpty() ? QString() : TrimText(r.first().Text);
    } catch (const std::exception&) {
        return QString();
    }
}

QString TBarcodeDecoderObject::Decode(const TLuminanceView& view) {
    try {
        const TDecodeResults r = BarcodeDecoder.Decode(view);
        return r.isEmpty() ? QString() : TrimText(r.first().Text);
    } catch (const std::exception&) {
        return QString();
    }
}
