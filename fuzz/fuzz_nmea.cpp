// NMEA input from a GPS log or a live receiver stream: the sentence check, the
// log filter and the stream filter never crash, pass only sentences that check
// out, agree with each other however the stream is cut into reads, and what
// they pass goes through the receiver's epoch merge (Qt's parser inside) as the
// position feeds do it.
// Input: the stream's reads, separated by 0xFF bytes.
#include "device/nmeaepoch.h"
#include "device/nmeasource.h"
#include "fuzz/fuzzsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <cmath>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QVector<QByteArray> reads = FuzzParts(data, size, 1);
    QByteArray all;
    for (const QByteArray& r : reads)
        all += r;

    (void)IsValidNmeaSentence(all);

    // The log filter: only valid sentences, each ended by CR LF; filtering again changes nothing.
    const QByteArray filtered = FilterNmeaLog(all);
    FUZZ_CHECK(filtered.isEmpty() || filtered.endsWith("\r\n"), "filtered log does not end with CR LF");
    QList<QByteArray> lines = filtered.split('\n');
    lines.removeLast(); // after the last LF
    for (const QByteArray& line : lines)
        FUZZ_CHECK(IsValidNmeaSentence(line), "filter passed [%s]", FuzzShow(QString::fromLatin1(line)).constData());
    FUZZ_CHECK(FilterNmeaLog(filtered) == filtered, "filtering twice changed the log");

    // The stream filter, fed read by read, passes what the log filter passes
    // for the finished lines (an unfinished last line waits for its end).
    auto* source = new QBuffer;
    source->open(QIODevice::ReadWrite);
    TNmeaLineFilter stream(source);
    QByteArray streamed;
    for (const QByteArray& r : reads) {
        const qint64 at = source->pos();
        source->seek(source->size());
        source->write(r);
        source->seek(at);
        emit source->readyRead();
        streamed += stream.readAll();
    }
    const int lastLf = static_cast<int>(all.lastIndexOf('\n'));
    if (all.size() <= 4096) // longer unfinished lines are dropped as garbage
        FUZZ_CHECK(streamed == FilterNmeaLog(all.left(lastLf + 1)), "stream filter and log filter disagree");

    // The receiver's epochs over every passed sentence, as the position feeds
    // merge them: a fix they give is on the globe and carries a time.
    static TNmeaEpoch epoch;
    epoch.Reset();
    for (const QByteArray& line : lines) {
        const auto fix = epoch.Add(line + '\n');
        if (!fix)
            continue;
        const double lat = fix->coordinate().latitude();
        const double lon = fix->coordinate().longitude();
        FUZZ_CHECK(fix->coordinate().isValid() && std::abs(lat) <= 90 && std::abs(lon) <= 180,
                   "position %f %f from [%s]", lat, lon, FuzzShow(QString::fromLatin1(line)).constData());
        FUZZ_CHECK(fix->timestamp().isValid(), "fix without a time from [%s]",
                   FuzzShow(QString::fromLatin1(line)).constData());
    }
    return 0;
}
