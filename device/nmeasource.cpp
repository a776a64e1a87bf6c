#include "device/nmeasource.h"

#include <cctype>

bool IsValidNmeaSentence(const QByteArray& raw) {
    QByteArray line = raw;
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
        line.chop(1);
    if (line.size() < 6 || line.at(0) != '$')
        return false;
    const int star = line.lastIndexOf('*');
    // The star must be the third character from the end. "$AB*03" has size 6 and its star at 3;
    // its sum is 0x41 ^ 0x42 = 0x03, so it passes.
    if (star < 2 || star != line.size() - 3)
        return false;
    unsigned char sum = 0;
    for (int i = 1; i < star; ++i) {
        const auto c = static_cast<unsigned char>(line.at(i));
        if (c < 32 || c > 126)
            return false; // garbage inside the sentence
        sum ^= c;
    }
    // Exactly two hex digits: the number parser alone would also take "4" followed
    // by a blank or a form feed, or a sign.
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (!hex(line.at(star + 1)) || !hex(line.at(star + 2)))
        return false;
    return line.mid(star + 1, 2).toUInt(nullptr, 16) == sum;
}

QByteArray FilterNmeaLog(const QByteArray& log) {
    QByteArray out;
    // Splitting at LF leaves the CR on each line, and IsValidNmeaSentence strips only its own
    // copy, so the CR is cut again below before CR LF is added. The empty piece after a final LF
    // fails the check and adds nothing.
    for (const QByteArray& line : log.split('\n')) {
        if (IsValidNmeaSentence(line)) {
            QByteArray l = line;
            while (l.endsWith('\r'))
                l.chop(1);
            out += l + "\r\n";
        }
    }
    return out;
}

TNmeaLineFilter::TNmeaLineFilter(QIODevice* source, QObject* parent) : QIODevice(parent), Source(source) {
    Source->setParent(this);
    QObject::connect(Source, &QIODevice::readyRead, this, [this] { Take(); });
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, so unread sentences
    // stay in Out, where bytesAvailable and canReadLine count them.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

// A network chunk may end in the middle of a sentence. The cut piece waits in Partial until a
// later chunk brings its LF.
void TNmeaLineFilter::Take() {
    Partial += Source->readAll();
    bool added = false;
    int nl;
    while ((nl = Partial.indexOf('\n')) >= 0) {
        const QByteArray line = Partial.left(nl + 1);
        Partial.remove(0, nl + 1);
        // The log filter's rule for one line, so a stream and a log pass the same sentences.
        const QByteArray passed = FilterNmeaLog(line);
        if (!passed.isEmpty()) {
            Out += passed;
            added = true;
        }
    }
    // Checked after the finished lines are taken out, so the limit applies to one unfinished line
    // and not to a large chunk of good ones.
    if (Partial.size() > 4096)
        Partial.clear(); // no line end in sight: garbage
    // One signal covers the whole batch, and a batch of rejected lines gives none, so the parser
    // is not woken without data.
    if (added)
        emit readyRead();
}

qint64 TNmeaLineFilter::bytesAvailable() const {
    return Out.size() + QIODevice::bytesAvailable();
}

bool TNmeaLineFilter::canReadLine() const {
    return Out.contains('\n') || QIODevice::canReadLine();
}

// An empty Out gives 0 and not -1: nothing to read at the moment, but the stream goes on.
qint64 TNmeaLineFilter::readData(char* data, qint64 maxSize) {
    const qint64 n = std::min<qint64>(maxSize, Out.size());
    memcpy(data, Out.constData(), static_cast<size_t>(n));
    Out.remove(0, static_cast<int>(n));
    return n;
}
