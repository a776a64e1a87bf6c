#pragma once
// Shared pieces of the fuzz harnesses: splitting one input into several texts
// and reporting a broken property (an abort, which libFuzzer and the corpus
// replay both treat as a failure).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Aborts with a message when a property does not hold.
#define FUZZ_CHECK(cond, ...)                                                                                          \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            std::fprintf(stderr, "fuzz property broken: %s\n  at %s:%d\n  ", #cond, __FILE__, __LINE__);              \
            std::fprintf(stderr, __VA_ARGS__);                                                                         \
            std::fprintf(stderr, "\n");                                                                                \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

inline QByteArray FuzzBytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// The input split at every 0xFF byte (a byte that never occurs in UTF-8), padded
// with empty parts to at least n.
inline QVector<QByteArray> FuzzParts(const uint8_t* data, size_t size, int n) {
    QVector<QByteArray> parts;
    for (const QByteArray& p : FuzzBytes(data, size).split('\xff'))
        parts.append(p);
    while (parts.size() < n)
        parts.append(QByteArray());
    return parts;
}

// Text for messages: UTF-8 with control characters escaped.
inline QByteArray FuzzShow(const QString& text) {
    QByteArray out;
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            out += "\\x" + QByteArray::number(c.unicode(), 16);
        else
            out += QString(c).toUtf8();
    }
    return out;
}
