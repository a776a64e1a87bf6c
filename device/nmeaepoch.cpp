/*
 * Merges the NMEA sentences that share one time of day into a single growing position. Add
 * compares each sentence's time with the stored one and starts afresh when it changes; GST is read
 * here, the other sentences by Qt's parser. Once the epoch has a fix, each further usable sentence
 * returns the merged state again, so one epoch can yield several results. Date outlives the epoch,
 * because it comes from RMC alone.
 */
#include "device/nmeaepoch.h"

#include <QNmeaPositionInfoSource>
#include <QTimeZone>
#include <cmath>

// Qt's NMEA parser, reached through its protected entry point.
class TNmeaSentenceParser final : public QNmeaPositionInfoSource {
public:
    // No device is attached; the object serves only for its protected parsing method.
    TNmeaSentenceParser() : QNmeaPositionInfoSource(QNmeaPositionInfoSource::RealTimeMode) {}
    bool Parse(const QByteArray& line, QGeoPositionInfo* info, bool* fix) {
        return parsePosInfoFromNmeaData(line.constData(), static_cast<int>(line.size()), info, fix);
    }
};

namespace {

QList<QByteArray> Fields(const QByteArray& sentence) {
    QByteArray body = sentence.trimmed();
    // The checksum is cut off, or it would cling to the last field. Field 0 is the sentence name,
    // so data starts at 1.
    const int star = body.lastIndexOf('*');
    if (star >= 0)
        body.truncate(star);
    return body.split(',');
}

QTime ParseTime(const QByteArray& text) {
    if (text.size() < 6)
        return QTime();
    bool ok1 = false, ok2 = false, ok3 = false;
    const int h = text.left(2).toInt(&ok1);
    const int m = text.mid(2, 2).toInt(&ok2);
    const double s = text.mid(4).toDouble(&ok3);
    if (!ok1 || !ok2 || !ok3 || s < 0 || s >= 60)
        return QTime();
    // "123519.25" becomes 12:35:19.250. The modulo keeps the milliseconds below 1000, as QTime
    // requires.
    return QTime(h, m, static_cast<int>(s), static_cast<int>(std::lround((s - std::floor(s)) * 1000)) % 1000);
}

// Three letters after the talker ("$GPGGA" -> "GGA").
QByteArray SentenceType(const QList<QByteArray>& fields) {
    return fields.isEmpty() || fields.first().size() < 6 ? QByteArray() : fields.first().mid(3, 3);
}

} // namespace

QTime NmeaSentenceTime(const QByteArray& sentence) {
    const QList<QByteArray> f = Fields(sentence);
    const QByteArray type = SentenceType(f);
    // GLL carries its time behind the position, in field 5; the types below have it in field 1.
    if (type == "GLL")
        return ParseTime(f.value(5));
    if (type == "GGA" || type == "RMC" || type == "GST" || type == "ZDA" || type == "GNS")
        return ParseTime(f.value(1));
    return QTime();
}

TNmeaEpoch::TNmeaEpoch() : Parser(std::make_unique<TNmeaSentenceParser>()) {}
TNmeaEpoch::~TNmeaEpoch() = default;

void TNmeaEpoch::Reset() {
    Time = QTime();
    Date = QDate();
    Current = QGeoPositionInfo();
    HasFix = false;
}

std::optional<QGeoPositionInfo> TNmeaEpoch::Add(const QByteArray& sentence) {
    const QList<QByteArray> fields = Fields(sentence);
    const QByteArray type = SentenceType(fields);
    const QTime time = NmeaSentenceTime(sentence);
    // A sentence without a time of its own, such as VTG, belongs to the running epoch.
    if (time.isValid() && time != Time) {
        // The next epoch: what the last one knew does not carry over.
        Time = time;
        Current = QGeoPositionInfo();
        HasFix = false;
    }
    if (type == "RMC") {
        const QByteArray d = fields.value(9);
        if (d.size() == 6) {
            // Two-digit years: the receivers in use date from after 2000.
            const QDate date(2000 + d.mid(4, 2).toInt(), d.mid(2, 2).toInt(), d.left(2).toInt());
            if (date.isValid())
                Date = date;
        }
    }
    if (type == "GST") {
        bool okLat = false, okLon = false;
        const double lat = fields.value(6).toDouble(&okLat);
        const double lon = fields.value(7).toDouble(&okLon);
        // Latitude and longitude errors are combined as a root of squares: 3 and 4 metres give 5.
        if (okLat && okLon && std::isfinite(lat) && std::isfinite(lon) && lat >= 0 && lon >= 0)
            Current.setAttribute(QGeoPositionInfo::HorizontalAccuracy, std::sqrt(lat * lat + lon * lon));
        // The accuracy is kept in Current even so, and goes out with the fix if that follows in
        // the same epoch.
        if (!HasFix)
            return std::nullopt;
    } else {
        QGeoPositionInfo info;
        bool fix = false;
        // The line end is added when the caller has stripped it.
        if (!Parser->Parse(sentence.endsWith('\n') ? sentence : sentence + "\r\n", &info, &fix))
            return std::nullopt;
        const QGeoCoordinate c = info.coordinate();
        if (type == "RMC" || type == "GGA" || type == "GLL" || type == "GNS") {
            if (!fix || !c.isValid())
                return std::nullopt; // this sentence reports no fix
            QGeoCoordinate merged = Current.coordinate();
            // An RMC after a GGA has no height; the one already known for this epoch is kept
            // instead of being lost with the new coordinate.
            const bool keepAltitude = merged.isValid() && merged.type() == QGeoCoordinate::Coordinate3D &&
                                      c.type() != QGeoCoordinate::Coordinate3D;
            const double altitude = merged.altitude();
            merged = c;
            if (keepAltitude)
                merged.setAltitude(altitude);
            Current.setCoordinate(merged);
            HasFix = true;
        }
        // Only attributes present in this sentence are copied, so earlier ones survive. A
        // horizontal accuracy already set, such as the one from GST, is not replaced.
        for (auto a : {QGeoPositionInfo::Direction, QGeoPositionInfo::GroundSpeed, QGeoPositionInfo::VerticalSpeed,
                       QGeoPositionInfo::MagneticVariation, QGeoPositionInfo::HorizontalAccuracy,
                       QGeoPositionInfo::VerticalAccuracy})
            if (info.hasAttribute(a) && !(a == QGeoPositionInfo::HorizontalAccuracy &&
                                          Current.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)))
                Current.setAttribute(a, info.attribute(a));
    }
    if (!HasFix || !Current.coordinate().isValid())
        return std::nullopt;
    // Until an RMC has brought a date, the system's UTC date is used.
    const QDate date = Date.isValid() ? Date : QDateTime::currentDateTimeUtc().date();
    Current.setTimestamp(QDateTime(date, Time.isValid() ? Time : QDateTime::currentDateTimeUtc().time(),
                                   QTimeZone::utc()));
    return Current;
}
