// NMEA input from a GPS log or a live receiver stream: the sentence check, the
// log filter and the stream filter never crash, pass only sentences that check
// out, agree with each other however the stream is cut into reads, and what
// they pass goes through Qt's NMEA parser as the position source does it.
// Input: the stream's reads, separated by 0xFF bytes.
#include "device/nmeasource.h"
#include "fuzz/fuzzsupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGeoPositionInfo>
#include <QNmeaPositionInfoSource>
#include <cmath>

namespace {

// Qt's parser, reached as the position source reaches it with each line.
class TParser final : public QNmeaPositionInfoSource {
public:
    TParser() : QNmeaPositionInfoSource(QNmeaPositionInfoSource::SimulationMode) {}
    bool Parse(const QByteArray& line, QGeoPositionInfo* info, bool* fix) {
        return parsePosInfoFromNmeaData(line.constData(), static_cast<int>(line.size()), info, fix);
    }
};

} // namespace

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

    // Qt's parser on every passed sentence: a position it reports is on the globe.
    // The parser keeps no state between sentences, so one serves every input.
    static TParser parser;
    for (const QByteArray& line : lines) {
        QGeoPositionInfo info;
        bool fix = false;
        if (parser.Parse(line + '\n', &info, &fix) && info.coordinate().isValid()) {
            const double lat = info.coordinate().latitude();
            const double lon = info.coordinate().longitude();
            FUZZ_CHECK(std::abs(lat) <= 90 && std::abs(lon) <= 180, "position %f %f from [%s]", lat, lon,
                       FuzzShow(QString::fromLatin1(line)).constData());
        }
    }
    return 0;
}
