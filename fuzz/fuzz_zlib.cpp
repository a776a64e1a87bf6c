// zlib and compressed-hex decoding of bytes that come from the portal: in-memory
// and streaming inflation must agree (also on a size limit), never crash, and every decoded stream
// compresses and inflates back to itself.
#include "common/zlib.h"
#include "fuzz/fuzzsupport.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = FuzzBytes(data, size);

    const std::optional<QByteArray> inflated = DecompressBytes(bytes);
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QBuffer dest;
    dest.open(QIODevice::WriteOnly);
    const bool streamed = DecompressStream(source, dest);
    FUZZ_CHECK(streamed == inflated.has_value(), "DecompressStream and DecompressBytes disagree on validity");
    if (inflated) {
        FUZZ_CHECK(dest.data() == *inflated, "DecompressStream and DecompressBytes disagree on content");
        FUZZ_CHECK(DecompressBytes(CompressBytes(*inflated)) == *inflated, "round trip of the inflated bytes");
    }
    // With a size limit: the same bytes when they fit, refused when they do not.
    const qint64 limit = 1000;
    const std::optional<QByteArray> limited = DecompressBytes(bytes, limit);
    FUZZ_CHECK(limited.has_value() == (inflated && inflated->size() <= limit), "limit decided wrongly");
    if (limited)
        FUZZ_CHECK(*limited == *inflated, "limited inflation differs");
    source.seek(0);
    QBuffer limitedDest;
    limitedDest.open(QIODevice::WriteOnly);
    FUZZ_CHECK(DecompressStream(source, limitedDest, nullptr, limit) == limited.has_value(),
               "streamed limit decided wrongly");
    (void)DecompressText(bytes, true);
    (void)DecompressText(bytes, false);

    // The same bytes as the protocol's hex text, and the raw input as hex text.
    const QString hex = QString::fromLatin1(bytes.toHex());
    const std::optional<QString> fromHex = HexToDecompressedText(hex);
    FUZZ_CHECK(fromHex.has_value() == inflated.has_value(), "hex and binary decoding disagree");
    (void)HexToDecompressedText(QString::fromLatin1(bytes), true);
    (void)HexToDecompressedText(QString::fromUtf8(bytes), false);

    // Any text survives the protocol's encoding (Windows-1252 texts only what the code page holds).
    const QString text = QString::fromUtf8(bytes);
    FUZZ_CHECK(HexToDecompressedText(CompressTextToHex(text)) == text, "UTF-8 hex round trip");
    const QString latin = DecodeWindows1252(bytes);
    FUZZ_CHECK(HexToDecompressedText(CompressTextToHex(latin, false), false) == latin, "Windows-1252 hex round trip");
    return 0;
}
