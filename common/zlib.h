#pragma once
// zlib (RFC 1950, default level) compression of byte buffers, files and texts,
// and the upper-case hexadecimal form of compressed texts used by the portal protocol.
// Failures are results: functions that can fail return false / std::nullopt and,
// where given, an error text.
#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

// The most one parameter blob or compressed text from outside (import definitions,
// portal system values, cookies) may inflate to: far above any real definition, far
// below what a small "zlib bomb" would otherwise take in memory.
constexpr qint64 MaxInflatedBlobSize = 1024 * 1024;

QByteArray CompressBytes(const QByteArray& data);
// Inflates one zlib stream starting at offset 0; nullopt when the data is not a
// complete, valid zlib stream or (maxSize >= 0) would inflate to more than maxSize
// bytes. Inflation stops as soon as the limit is passed.
std::optional<QByteArray> DecompressBytes(const QByteArray& data, qint64 maxSize = -1,
                                          QString* error = nullptr);

// Streaming: the source is read through a buffer of up to 1 MiB, the output written
// in 64 KiB pieces. CompressStream reads the whole source from its
// start (sequential devices from where they are) and writes the zlib stream at the
// destination's current position. DecompressStream inflates the stream that begins
// at the source's current position, writes the bytes to dest and, for random-access
// sources, leaves the source positioned just after the stream. With maxSize >= 0 it
// fails once more than maxSize bytes would be written.
bool CompressStream(QIODevice& source, QIODevice& dest, QString* error = nullptr);
bool DecompressStream(QIODevice& source, QIODevice& dest, QString* error = nullptr, qint64 maxSize = -1);

// Compress/decompress a file in place. The new content is written to a temporary
// file beside the target and renamed over it, so a crash never leaves a half file.
// An empty file stays empty. On failure the file is left as it was.
bool CompressFile(const QString& fileName, QString* error = nullptr);
bool DecompressFile(const QString& fileName, QString* error = nullptr, qint64 maxSize = -1);
// Streaming variants from one file to another (the source stays untouched;
// the destination appears atomically; a refused inflation leaves no file behind).
bool CompressFileTo(const QString& source, const QString& dest, QString* error = nullptr);
bool DecompressFileTo(const QString& source, const QString& dest, QString* error = nullptr, qint64 maxSize = -1);

// Text as UTF-8 (useUtf8) or Windows-1252, compressed.
QByteArray CompressText(const QString& text, bool useUtf8 = true);
std::optional<QString> DecompressText(const QByteArray& data, bool useUtf8 = true, qint64 maxSize = -1);

// CompressText, then every byte as two upper-case hex digits.
QString CompressTextToHex(const QString& text, bool useUtf8 = true);
// The inverse (an odd-length text gets a leading "0"). nullopt when a pair is
// not hexadecimal, the bytes are not a zlib stream or they inflate to more than
// maxSize bytes (these texts always come from outside: limited by default).
std::optional<QString> HexToDecompressedText(const QString& hex, bool useUtf8 = true,
                                             qint64 maxSize = MaxInflatedBlobSize);

// Windows-1252 <-> QString (Qt 6.4 has no codec for it without ICU lookups).
QString DecodeWindows1252(const QByteArray& bytes);
QByteArray EncodeWindows1252(const QString& text);
