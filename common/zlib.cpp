#include "common/zlib.h"

#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <memory>

namespace {

constexpr qint64 StreamBufferSize = 1024 * 1024; // files and devices are read through 1 MiB buffers
constexpr qint64 MinReadBufferSize = 4 * 1024;
// zlib's output is handed on in 64 KiB pieces (to a device or a growing array): twice
// the inflate window, and small enough that a short stream does not pay for a large buffer.
constexpr qint64 OutputChunkSize = 64 * 1024;
constexpr qint64 MaxZlibChunk = 1 << 30;         // zlib counts in uInt

bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

QString zlibError(const z_stream& zs, int rc) {
    if (zs.msg)
        return QStringLiteral("zlib: %1").arg(QString::fromLatin1(zs.msg));
    if (rc == Z_MEM_ERROR)
        return QStringLiteral("zlib: out of memory");
    return QStringLiteral("zlib: error %1").arg(rc);
}

struct DeflateEnd {
    z_stream* zs;
    ~DeflateEnd() { deflateEnd(zs); }
};
struct InflateEnd {
    z_stream* zs;
    ~InflateEnd() { inflateEnd(zs); }
};

// A work buffer left uninitialised: zlib writes before anything reads it, and
// zero-filling a 1 MiB buffer on every call costs more than inflating a small stream.
std::unique_ptr<char[]> workBuffer(qint64 size) {
    return std::unique_ptr<char[]>(new char[static_cast<size_t>(size)]);
}

// The two cores take a reader `bool read(const char*& data, qint64& len)` that hands out the
// next block of input (len 0 at the end; false on a read error) and a writer
// `bool write(const char* data, qint64 len)`.
template <class Read, class Write> bool deflateCore(Read&& read, Write&& write, qint64 outSize, QString* error) {
    z_stream zs{};
    int rc = deflateInit(&zs, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK)
        return fail(error, zlibError(zs, rc));
    DeflateEnd end{&zs};
    const std::unique_ptr<char[]> out = workBuffer(outSize);

    int flush = Z_NO_FLUSH;
    do {
        const char* data = nullptr;
        qint64 len = 0;
        if (!read(data, len))
            return false;
        flush = len == 0 ? Z_FINISH : Z_NO_FLUSH;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = static_cast<uInt>(len);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.get());
            zs.avail_out = static_cast<uInt>(outSize);
            rc = deflate(&zs, flush);
            if (rc == Z_STREAM_ERROR)
                return fail(error, zlibError(zs, rc));
            const qint64 have = outSize - zs.avail_out;
            if (have > 0 && !write(out.get(), have))
                return false;
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    return true;
}

// Returns the number of input bytes handed out but not consumed (the bytes after the stream)
// through `unused`.
// maxTotal >= 0 limits the bytes written: the stream is refused as soon as it would
// produce more, so a small input that inflates to gigabytes costs nothing.
template <class Read, class Write>
bool inflateCore(Read&& read, Write&& write, qint64 outSize, qint64& unused, QString* error,
                 qint64 maxTotal = -1) {
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK)
        return fail(error, zlibError(zs, rc));
    InflateEnd end{&zs};
    const std::unique_ptr<char[]> out = workBuffer(outSize);

    qint64 total = 0;
    rc = Z_OK;
    while (rc != Z_STREAM_END) {
        const char* data = nullptr;
        qint64 len = 0;
        if (!read(data, len))
            return false;
        if (len == 0)
            return fail(error, QStringLiteral("zlib: the compressed data ends too early"));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        zs.avail_in = static_cast<uInt>(len);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.get());
            zs.avail_out = static_cast<uInt>(outSize);
            rc = inflate(&zs, Z_NO_FLUSH);
            if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR)
                return fail(error, rc == Z_NEED_DICT ? QStringLiteral("zlib: a preset dictionary is required")
                                                     : zlibError(zs, rc));
            const qint64 have = outSize - zs.avail_out;
            total += have;
            if (maxTotal >= 0 && total > maxTotal)
                return fail(error, QStringLiteral("zlib: the data inflates to more than the allowed %1 bytes")
                                       .arg(maxTotal));
            if (have > 0 && !write(out.get(), have))
                return false;
        } while (zs.avail_out == 0 && rc != Z_STREAM_END);
    }
    unused = zs.avail_in;
    return true;
}

// Hands out a byte array in pieces zlib can count, without copying.
struct ArrayReader {
    const QByteArray& data;
    qint64 pos = 0;
    bool operator()(const char*& p, qint64& len) {
        p = data.constData() + pos;
        len = std::min<qint64>(data.size() - pos, MaxZlibChunk);
        pos += len;
        return true;
    }
};

// Reads through a buffer of StreamBufferSize bytes, or of what a random-access
// device has left when that is less (a small stream gets a small buffer).
struct DeviceReader {
    QIODevice& dev;
    QString* error;
    qint64 size = dev.isSequential() ? StreamBufferSize
                                     : std::clamp<qint64>(dev.bytesAvailable(), MinReadBufferSize, StreamBufferSize);
    std::unique_ptr<char[]> buffer = workBuffer(size);
    bool operator()(const char*& p, qint64& len) {
        len = dev.read(buffer.get(), size);
        p = buffer.get();
        if (len < 0)
            return fail(error, QStringLiteral("Read error: %1").arg(dev.errorString()));
        return true;
    }
};

struct DeviceWriter {
    QIODevice& dev;
    QString* error;
    bool operator()(const char* p, qint64 len) {
        if (dev.write(p, len) != len)
            return fail(error, QStringLiteral("Write error: %1").arg(dev.errorString()));
        return true;
    }
};

bool openError(QString* error, const QString& fileName, const QString& why) {
    return fail(error, QStringLiteral("Cannot open %1: %2").arg(fileName, why));
}

// Streams source through `transform` into a temporary file beside dest and renames it over
// dest only when everything succeeded.
template <class Transform>
bool transformFile(const QString& source, const QString& dest, bool keepEmpty, Transform transform, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return openError(error, source, in.errorString());
    if (keepEmpty && in.size() == 0)
        return true;
    QSaveFile out(dest);
    // Unbuffered: a write the disk refuses (full) fails at once. Buffered, the lost
    // bytes went unnoticed on a full disk and an empty file replaced dest.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return openError(error, dest, out.errorString());
    if (!transform(in, out, error)) {
        out.cancelWriting();
        return false;
    }
    in.close(); // before the rename, which some platforms refuse on an open file
    if (!out.commit())
        return fail(error, QStringLiteral("Cannot write %1: %2").arg(dest, out.errorString()));
    return true;
}

bool compressDevice(QIODevice& source, QIODevice& dest, QString* error) {
    return CompressStream(source, dest, error);
}


} // namespace

QByteArray CompressBytes(const QByteArray& data) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(compressBound(static_cast<uLong>(std::min<qint64>(data.size(), LONG_MAX)))));
    ArrayReader reader{data};
    auto writer = [&out](const char* p, qint64 len) {
        out.append(p, len);
        return true;
    };
    if (!deflateCore(reader, writer, OutputChunkSize, nullptr))
        return QByteArray();
    return out;
}

std::optional<QByteArray> DecompressBytes(const QByteArray& data, qint64 maxSize, QString* error) {
    // Inflates straight into the result, which grows by doubling: no scratch buffer to
    // clear and copy. Most blobs are small, and with Z_FINISH a stream that fits the
    // first guess needs neither zlib's sliding window nor a second call.
    z_stream zs{};
    int rc = inflateInit(&zs);
    if (rc != Z_OK) {
        fail(error, zlibError(zs, rc));
        return std::nullopt;
    }
    InflateEnd end{&zs};
    // One byte more than allowed is enough to tell an oversized stream.
    const qint64 limit = maxSize >= 0 ? maxSize + 1 : std::numeric_limits<qsizetype>::max() / 2;
    QByteArray out;
    out.resize(static_cast<qsizetype>(std::min<qint64>(limit, std::max<qint64>(256, data.size() * 4))));
    qint64 total = 0;
    qint64 inPos = 0;
    for (;;) {
        if (zs.avail_in == 0 && inPos < data.size()) {
            const qint64 len = std::min<qint64>(data.size() - inPos, MaxZlibChunk);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + inPos));
            zs.avail_in = static_cast<uInt>(len);
            inPos += len;
        }
        if (total == out.size()) {
            if (total >= limit)
                break; // refused below
            out.resize(static_cast<qsizetype>(std::min<qint64>(limit, out.size() * 2)));
        }
        const qint64 room = std::min<qint64>(out.size() - total, MaxZlibChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + total);
        zs.avail_out = static_cast<uInt>(room);
        const bool lastInput = inPos == data.size();
        rc = inflate(&zs, lastInput ? Z_FINISH : Z_NO_FLUSH);
        total += room - zs.avail_out;
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
            fail(error, rc == Z_NEED_DICT ? QStringLiteral("zlib: a preset dictionary is required") : zlibError(zs, rc));
            return std::nullopt;
        }
        if (lastInput && zs.avail_in == 0 && zs.avail_out > 0) {
            fail(error, QStringLiteral("zlib: the compressed data ends too early"));
            return std::nullopt;
        }
    }
    if (maxSize >= 0 && total > maxSize) {
        fail(error, QStringLiteral("zlib: the data inflates to more than the allowed %1 bytes").arg(maxSize));
        return std::nullopt;
    }
    out.resize(static_cast<qsizetype>(total));
    return out;
}

bool CompressStream(QIODevice& source, QIODevice& dest, QString* error) {
    if (!source.isSequential() && !source.seek(0))
        return fail(error, QStringLiteral("Seek error: %1").arg(source.errorString()));
    return deflateCore(DeviceReader{source, error}, DeviceWriter{dest, error}, OutputChunkSize, error);
}

bool DecompressStream(QIODevice& source, QIODevice& dest, QString* error, qint64 maxSize) {
    qint64 unused = 0;
    if (!inflateCore(DeviceReader{source, error}, DeviceWriter{dest, error}, OutputChunkSize, unused, error,
                     maxSize))
        return false;
    if (unused > 0 && !source.isSequential())
        source.seek(source.pos() - unused);
    return true;
}

bool CompressFile(const QString& fileName, QString* error) {
    return transformFile(fileName, fileName, true, compressDevice, error);
}

bool DecompressFile(const QString& fileName, QString* error, qint64 maxSize) {
    auto inflate = [maxSize](QIODevice& in, QIODevice& out, QString* e) { return DecompressStream(in, out, e, maxSize); };
    return transformFile(fileName, fileName, true, inflate, error);
}

bool CompressFileTo(const QString& source, const QString& dest, QString* error) {
    return transformFile(source, dest, false, compressDevice, error);
}

bool DecompressFileTo(const QString& source, const QString& dest, QString* error, qint64 maxSize) {
    auto inflate = [maxSize](QIODevice& in, QIODevice& out, QString* e) { return DecompressStream(in, out, e, maxSize); };
    return transformFile(source, dest, false, inflate, error);
}

QByteArray CompressText(const QString& text, bool useUtf8) {
    return CompressBytes(useUtf8 ? text.toUtf8() : EncodeWindows1252(text));
}

std::optional<QString> DecompressText(const QByteArray& data, bool useUtf8, qint64 maxSize) {
    const std::optional<QByteArray> bytes = DecompressBytes(data, maxSize);
    if (!bytes)
        return std::nullopt;
    return useUtf8 ? QString::fromUtf8(*bytes) : DecodeWindows1252(*bytes);
}

QString CompressTextToHex(const QString& text, bool useUtf8) {
    return QString::fromLatin1(CompressText(text, useUtf8).toHex().toUpper());
}

std::optional<QString> HexToDecompressedText(const QString& hex, bool useUtf8, qint64 maxSize) {
    const QString digits = hex.size() % 2 ? QLatin1Char('0') + hex : hex;
    // QByteArray::fromHex skips invalid characters silently, so every digit is checked here.
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const bool isHex = (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F') || (u >= 'a' && u <= 'f');
        if (!isHex)
            return std::nullopt;
    }
    return DecompressText(QByteArray::fromHex(digits.toLatin1()), useUtf8, maxSize);
}
