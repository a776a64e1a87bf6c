#include "device/barcodedecoder.h"

#include "common/utils.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QImage>
#include <algorithm>
#include <cstring>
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

// The luminance of a view as a private gray buffer (inverted when asked),
// computed with the library's own weights.
std::vector<uint8_t> Luminance(const ZXing::ImageView& v, bool invert) {
    std::vector<uint8_t> out(size_t(v.width()) * size_t(v.height()));
    const ZXing::ImageFormat f = v.format();
    const uint8_t flip = invert ? 255 : 0;
    for (int y = 0; y < v.height(); ++y) {
        const uint8_t* row = v.data(0, y);
        uint8_t* dst = out.data() + size_t(y) * size_t(v.width());
        if (f == ZXing::ImageFormat::Lum) {
            for (int x = 0; x < v.width(); ++x)
                dst[x] = uint8_t(flip ^ row[x * v.pixStride()]);
            continue;
        }
        const int ri = ZXing::RedIndex(f), gi = ZXing::GreenIndex(f), bi = ZXing::BlueIndex(f);
        for (int x = 0; x < v.width(); ++x) {
            const uint8_t* p = row + x * v.pixStride();
            const int lum = (306 * p[ri] + 601 * p[gi] + 117 * p[bi] + 0x200) >> 10;
            dst[x] = uint8_t(flip ^ lum);
        }
    }
    return out;
}

// zxing-cpp 1.4 compares every symbol it finds with the ones it has already
// kept; for two linear symbols of one format with the same content (two copies
// of a label) or with an error in one of them, that comparison ends in a failed
// assertion which aborts the program. It is reached only when one reading run
// keeps more than one symbol, so linear formats are always read one symbol per
// run: the symbol found is painted over in a private copy and the next run looks
// for another. Matrix formats never take that path and are read all at once.
constexpr quint32 kLinearFlags = quint32(ZXing::BarcodeFormat::LinearCodes);

// A gray picture the runs read from, copied from the caller's view at the first
// symbol that has to be painted over.
struct TWorkPicture {
    ZXing::ImageView View;
    std::vector<uint8_t> Pixels;
    int Width = 0, Height = 0;

    TWorkPicture(const ZXing::ImageView& v, std::vector<uint8_t> own)
        : View(v), Pixels(std::move(own)), Width(v.width()), Height(v.height()) {
        if (!Pixels.empty())
            View = ZXing::ImageView(Pixels.data(), Width, Height, ZXing::ImageFormat::Lum);
    }
    uint8_t At(int x, int y) const { return *View.data(x, y); }
    void MakePrivate() {
        if (!Pixels.empty())
            return;
        Pixels = Luminance(View, false);
        View = ZXing::ImageView(Pixels.data(), Width, Height, ZXing::ImageFormat::Lum);
    }
    void Fill(const QRect& r) {
        MakePrivate();
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memset(Pixels.data() + size_t(y) * size_t(Width) + size_t(r.left()), 0xFF, size_t(r.width()));
    }
};

// The pixels of a run (a row or a column) between a and b, dark/light against
// the run's own mean.
std::vector<bool> Pattern(const TWorkPicture& pic, bool row, int at, int a, int b) {
    std::vector<bool> out;
    out.reserve(size_t(b - a + 1));
    int sum = 0;
    for (int i = a; i <= b; ++i)
        sum += row ? pic.At(i, at) : pic.At(at, i);
    const int mean = sum / std::max(1, b - a + 1);
    for (int i = a; i <= b; ++i)
        out.push_back((row ? pic.At(i, at) : pic.At(at, i)) < mean);
    return out;
}

// The area a linear symbol covers: the bounding box of the lines that read it,
// stretched along its bars for as long as the neighbouring rows (or columns)
// show the same pattern of bars.
QRect LinearSymbolArea(const TWorkPicture& pic, const ZXing::Position& pos) {
    const QRect bounds(0, 0, pic.Width, pic.Height);
    int x0 = pic.Width, y0 = pic.Height, x1 = -1, y1 = -1;
    for (const ZXing::PointI& p : pos) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    QRect box = QRect(QPoint(x0, y0), QPoint(x1, y1)).adjusted(-2, -2, 2, 2).intersected(bounds);
    if (box.isEmpty())
        return box;
    // Rows are read across the bars when the symbol lies horizontally.
    const ZXing::PointI along = pos.topRight() - pos.topLeft();
    const bool rows = std::abs(along.x) >= std::abs(along.y);
    const int a = rows ? box.left() : box.top(), b = rows ? box.right() : box.bottom();
    const int ref = rows ? std::clamp(pos.topLeft().y, box.top(), box.bottom())
                         : std::clamp(pos.topLeft().x, box.left(), box.right());
    const std::vector<bool> refPattern = Pattern(pic, rows, ref, a, b);
    const auto similar = [&](int at) {
        const std::vector<bool> p = Pattern(pic, rows, at, a, b);
        size_t same = 0;
        for (size_t i = 0; i < p.size(); ++i)
            same += p[i] == refPattern[i];
        return same * 4 >= p.size() * 3; // three quarters alike
    };
    int lo = rows ? box.top() : box.left(), hi = rows ? box.bottom() : box.right();
    const int limit = rows ? pic.Height - 1 : pic.Width - 1;
    while (lo > 0 && similar(lo - 1))
        --lo;
    while (hi < limit && similar(hi + 1))
        ++hi;
    return rows ? QRect(QPoint(box.left(), lo), QPoint(box.right(), hi)) : QRect(QPoint(lo, box.top()), QPoint(hi, box.bottom()));
}

struct TRun {
    const TBarcodeDecoder& Options;
    QPoint Offset;
    bool Inverted = false;
    int Wanted = 255; // symbols still wanted
    TDecodeResults Results;

    // Every symbol of a picture.
    void All(TWorkPicture& pic) {
        const quint32 flags = Options.Formats.LibraryFlags();
        ZXing::DecodeHints hints = HintsOf(Options);
        if (flags & ~kLinearFlags) {
            hints.setFormats(ZXing::BarcodeFormat(flags & ~kLinearFlags));
            hints.setMaxNumberOfSymbols(uint8_t(std::min(Wanted, 255)));
            for (const ZXing::Result& r : ZXing::ReadBarcodes(pic.View, hints)) {
                if (Wanted <= 0)
                    break;
                Results.append(Convert(r, Offset, Inverted));
                --Wanted;
            }
        }
        if (!(flags & kLinearFlags))
            return;
        hints.setFormats(ZXing::BarcodeFormat(flags & kLinearFlags));
        hints.setMaxNumberOfSymbols(1);
        struct TKept {
            TFormat Format;
            QByteArray Data;
            QRect Area;
        };
        QList<TKept> kept; // the linear symbols of this picture
        // Each run paints over one symbol; a run that finds a symbol again (its
        // area was not covered whole) adds nothing, and the runs are bounded.
        for (int runs = 0; Wanted > 0 && runs < 32; ++runs) {
            const ZXing::Results found = ZXing::ReadBarcodes(pic.View, hints);
            if (found.empty())
                break;
            const ZXing::Result& r = found.front();
            const QRect area = LinearSymbolArea(pic, r.position());
            TDecodeResult d = Convert(r, Offset, Inverted);
            const bool again = std::any_of(kept.cbegin(), kept.cend(), [&](const TKept& k) {
                return k.Format == d.Format && k.Data == d.Data && k.Area.adjusted(-8, -8, 8, 8).intersects(area);
            });
            if (!again) {
                kept.append({d.Format, d.Data, area});
                Results.append(std::move(d));
                --Wanted;
            }
            if (area.isEmpty())
                break; // nothing to paint over: the next run would find the same
            pic.Fill(area);
        }
    }

    // The first symbol read without an error.
    void First(const TWorkPicture& pic) {
        ZXing::DecodeHints hints = HintsOf(Options);
        // One symbol per run keeps the library off its failing comparison; an
        // error-marked symbol is no result here, so errors are not asked for.
        hints.setMaxNumberOfSymbols(1);
        hints.setReturnErrors(false);
        const auto read = [&] {
            for (const ZXing::Result& r : ZXing::ReadBarcodes(pic.View, hints)) {
                if (r.isValid()) {
                    Results.append(Convert(r, Offset, Inverted));
                    return;
                }
            }
        };
        try {
            read();
        } catch (const std::exception&) {
            // A damaged matrix symbol can make the library give up on the whole
            // picture; a linear symbol beside it is still read on its own.
            const quint32 linear = Options.Formats.LibraryFlags() & kLinearFlags;
            if (!linear || linear == Options.Formats.LibraryFlags())
                throw;
            hints.setFormats(ZXing::BarcodeFormat(linear));
            read();
        }
    }
};

TDecodeResults DecodeView(const TBarcodeDecoder& d, const ZXing::ImageView& view, const QPoint& offset, bool first) {
    if (d.Formats.IsEmpty() || view.width() < 1 || view.height() < 1)
        return {};
    try {
        TRun run{d, offset, false, d.MaxBarcodeCount == 0 ? 255 : int(d.MaxBarcodeCount), {}};
        {
            TWorkPicture pic(view, {});
            first ? run.First(pic) : run.All(pic);
        }
        if (run.Results.isEmpty() && d.TryInvert) {
            // The library of this version has no inverted pass of its own: light
            // bars on a dark ground are read from an inverted copy.
            TWorkPicture inv(view, Luminance(view, true));
            run.Inverted = true;
            first ? run.First(inv) : run.All(inv);
        }
        if (!first) {
            // In reading order, as the library gives them: top to bottom, left to right.
            std::stable_sort(run.Results.begin(), run.Results.end(), [](const TDecodeResult& a, const TDecodeResult& b) {
                return a.TopLeft.y() < b.TopLeft.y() || (a.TopLeft.y() == b.TopLeft.y() && a.TopLeft.x() < b.TopLeft.x());
            });
        }
        return run.Results;
    } catch (const std::exception& e) {
        throw EBarcodeError(e.what());
    }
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
    return DecodeImage(bitmap, rect, false);
}

TDecodeResults TBarcodeDecoder::Decode(const TLuminanceView& view) const {
    return DecodeLuminance(view, false);
}

TDecodeResults TBarcodeDecoder::DecodeFirst(const QImage& bitmap) const {
    return DecodeImage(bitmap, bitmap.rect(), true);
}

TDecodeResults TBarcodeDecoder::DecodeFirst(const TLuminanceView& view) const {
    return DecodeLuminance(view, true);
}

TDecodeResults TBarcodeDecoder::DecodeImage(const QImage& bitmap, const QRect& rect, bool first) const {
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
    const QRect part = img == &bitmap ? r : converted.rect();
    const ZXing::ImageView whole(img->constBits(), img->width(), img->height(), f, int(img->bytesPerLine()));
    return DecodeView(*this, whole.cropped(part.left(), part.top(), part.width(), part.height()), r.topLeft(), first);
}

TDecodeResults TBarcodeDecoder::DecodeLuminance(const TLuminanceView& view, bool first) const {
    if (!view.Data || view.Width < 1 || view.Height < 1)
        return {};
    const int pixStride = std::max(1, view.PixelStride);
    const ZXing::ImageView v(view.Data, view.Width, view.Height, ZXing::ImageFormat::Lum,
                             view.RowStride > 0 ? view.RowStride : view.Width * pixStride, pixStride);
    return DecodeView(*this, v, QPoint(), first);
}

namespace {

QString FirstText(const TDecodeResults& r) {
    return r.isEmpty() ? QString() : TrimText(r.first().Text);
}

} // namespace

QString TBarcodeDecoderObject::Decode(const QImage& bitmap) {
    try {
        return FirstText(BarcodeDecoder.DecodeFirst(bitmap));
    } catch (const std::exception&) {
        return QString();
    }
}

QString TBarcodeDecoderObject::Decode(const TLuminanceView& view) {
    try {
        return FirstText(BarcodeDecoder.DecodeFirst(view));
    } catch (const std::exception&) {
        return QString();
    }
}
