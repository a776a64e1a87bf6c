#pragma once
// zlib (RFC 1950, default level) compression of byte buffers, files and texts,
// and the upper-case hexadecimal form of compressed texts used by the portal protocol.
// Failures are results: functions that can fail return false / std::nullopt and,
// where given, an error text.
#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

QByteArray CompressBytes(const QByteArray& data);
// Inflates one zlib stream starting at offset 0; nullopt when the data is not a
// complete, valid zlib stream.
std::optional<QByteArray> DecompressBytes(const QByteArray& data);

// Streaming through a 1 MiB buffer. CompressStream reads the whole source from its
// start (sequential devices from where they are) and writes the zlib stream at the
// destination's current position. DecompressStream inflates the stream that begins
// at the source's current position, writes the bytes to dest and, for random-access
// sources, leaves the source positioned just after the stream.
bool CompressStream(QIODevice& source, QIODevice& dest, QString* error = nullptr);
bool DecompressStream(QIODevice& source, QIODevice& dest, QString* error = nullptr);

// Compress/decompress a file in place. The new content is written to a temporary
// file beside the target and renamed over it, so a crash never leaves a half file.
// An empty file stays empty. On failure the file is left as it was.
bool CompressFile(const QString& fileName, QString* error = nullptr);
bool DecompressFile(const QString& fileName, QString* error = nullptr);
// Streaming variants from one file to another (the source stays untouched;
// the destination appears atomically).
bool CompressFileTo(const QString& source, const QString& dest, QString* error = nullptr);
bool DecompressFileTo(const QString& source, const QString& dest, QString* error = nullptr);

// Text as UTF-8 (useUtf8) or Windows-1252, compressed.
QByteArray CompressText(const QString& text, bool useUtf8 = true);
std::optional<QString> DecompressText(const QByteArray& data, bool useUtf8 = true);

// CompressText, then every byte as two upper-case hex digits.
QString CompressTextToHex(const QString& text, bool useUtf8 = true);
// The inverse (an odd-length text gets a leading "0"). nullopt when a pair is
// not hexadecimal or the bytes are not a zlib stream.
std::optional<QString> HexToDecompressedText(const QString& hex, bool useUtf8 = true);

// Windows-1252 <-> QString (Qt 6.4 has no codec for it without ICU lookups).
QString DecodeWindows1252(const QByteArray& bytes);
QByteArray EncodeWindows1252(const QString& text);
