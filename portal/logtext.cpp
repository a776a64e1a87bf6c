#include "portal/logtext.h"

namespace {

void hexByte(QString& out, unsigned char b) {
    out += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
}

// A code point that must not appear as itself in a log line.
bool needsEscape(char32_t cp) {
    return cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
           (cp >= 0xD800 && cp <= 0xDFFF);
}

void appendCodePoint(QString& out, char32_t cp) {
    if (cp < 0x80 && needsEscape(cp))
        hexByte(out, static_cast<unsigned char>(cp));
    else if (needsEscape(cp))
        out += QStringLiteral("\\u{%1}").arg(static_cast<uint>(cp), 4, 16, QLatin1Char('0'));
    else
        out += QString::fromUcs4(&cp, 1);
}

} // namespace

QString LogSafeBytes(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            appendCodePoint(out, b);
            ++i;
            continue;
        }
        // The length of the sequence and the smallest code point it may encode
        // (longer forms of smaller code points are not UTF-8).
        int len = 0;
        char32_t cp = 0, min = 0;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, cp = b & 0x1F, min = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, cp = b & 0x0F, min = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, cp = b & 0x07, min = 0x10000;
        bool good = len > 0 && i + len <= n;
        for (int k = 1; good && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                good = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        good = good && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!good) {
            hexByte(out, b); // one byte at a time: the next one may start a good sequence
            ++i;
            continue;
        }
        appendCodePoint(out, cp);
        i += len;
    }
    return out;
}

QString LogSafeBytes(const std::string& bytes) {
    return LogSafeBytes(QByteArray::fromStdString(bytes));
}

QString LogSafeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += c;
            out += text[++i];
        } else {
            appendCodePoint(out, c.unicode());
        }
    }
    return out;
}
