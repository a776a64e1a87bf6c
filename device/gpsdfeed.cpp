// gpsd's JSON protocol over its socket: the WATCH request and the TPV reports.
#include "device/positionfeed.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QTimeZone>
#include <cmath>

namespace {

// Caps what the socket buffers. While ReadSource returns nothing, Qt stops taking data from the
// connection at 64 KiB, so a paused feed cannot grow without bound.
constexpr qint64 kSocketBuffer = 64 * 1024;

// A missing key, a value of another JSON type and a non-finite number all give nullopt, so callers
// need one test only.
std::optional<double> Number(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble() || !std::isfinite(v.toDouble()))
        return std::nullopt;
    return v.toDouble();
}

} // namespace

std::optional<QGeoPositionInfo> GpsdReportFix(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    if (o.value(QLatin1String("class")).toString() != QLatin1String("TPV"))
        return std::nullopt;
    const int mode = o.value(QLatin1String("mode")).toInt(0);
    const auto lat = Number(o, "lat");
    const auto lon = Number(o, "lon");
    // A report without a two-dimensional fix, or with a position outside the valid degrees, is
    // dropped whole rather than partly filled.
    if (mode < 2 || !lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
        return std::nullopt;
    QGeoCoordinate c(*lat, *lon);
    if (mode >= 3) {
        // Height above mean sea level is preferred; "alt" stands in when the report lacks it.
        if (const auto alt = Number(o, "altMSL") ? Number(o, "altMSL") : Number(o, "alt"))
            c.setAltitude(*alt);
    }
    QGeoPositionInfo info;
    info.setCoordinate(c);
    const QDateTime t = QDateTime::fromString(o.value(QLatin1String("time")).toString(), Qt::ISODateWithMs);
    if (t.isValid())
        info.setTimestamp(t.toUTC());
    if (const auto v = Number(o, "speed"))
        info.setAttribute(QGeoPositionInfo::GroundSpeed, *v);
    if (const auto v = Number(o, "track"))
        info.setAttribute(QGeoPositionInfo::Direction, *v);
    if (const auto v = Number(o, "climb"))
        info.setAttribute(QGeoPositionInfo::VerticalSpeed, *v);
    if (const auto eph = Number(o, "eph")) {
        info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, *eph);
    } else {
        const auto epx = Number(o, "epx");
        const auto epy = Number(o, "epy");
        // Without "eph" the worse axis counts: epx 3 and epy 5 give 5. A missing axis counts as 0,
        // so the other decides.
        if (epx || epy)
            info.setAttribute(QGeoPositionInfo::HorizontalAccuracy, std::max(epx.value_or(0), epy.value_or(0)));
    }
    if (const auto v = Number(o, "epv"))
        info.setAttribute(QGeoPositionInfo::VerticalAccuracy, *v);
    return info;
}

TGpsdFeed::TGpsdFeed(const TPositionSourceSetting& source, QObject* parent) : TLiveFeed(parent), Source(source) {}

TGpsdFeed::~TGpsdFeed() {
    CloseSource();
}

// The connection is made asynchronously: true means only that the attempt has begun, and a failure
// arrives later through lost.
bool TGpsdFeed::OpenSource() {
    Reading = true;
    auto* socket = new QTcpSocket(this);
    socket->setReadBufferSize(kSocketBuffer);
    QObject::connect(socket, &QTcpSocket::connected, this, [socket] {
        socket->write("?WATCH={\"enable\":true,\"json\":true}\n");
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { ReadReady(); });
    auto lost = [this] {
        // Deferred to the next event loop round, so Lost does not run inside the socket's own
        // signal. The feed is the timer's context: once it is destroyed, the call is dropped.
        QTimer::singleShot(0, this, [this] { Lost(QStringLiteral("gpsd nicht erreichbar: %1:%2").arg(Source.Host).arg(Source.Port)); });
    };
    QObject::connect(socket, &QTcpSocket::disconnected, this, lost);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, lost);
    socket->connectToHost(Source.Host, Source.Port);
    Socket = socket;
    return true;
}

// Nothing to do here, as the WATCH request goes out with the socket's connected signal.
void TGpsdFeed::Opened() {}

void TGpsdFeed::CloseSource() {
    if (!Socket)
        return;
    // Disconnected before closing, because close can emit disconnected, and a wanted stop would
    // then be reported as a lost source.
    Socket->disconnect(this);
    Socket->close();
    Socket->deleteLater();
    Socket = nullptr;
}

qint64 TGpsdFeed::ReadSource(char* data, qint64 max) {
    if (!Reading || !Socket || !Socket->isOpen())
        return 0;
    // A read error (-1) becomes 0, the same answer as for no data.
    return std::max<qint64>(0, Socket->read(data, max));
}

void TGpsdFeed::SetReading(bool on) {
    Reading = on;
}

void TGpsdFeed::Line(const QByteArray& line) {
    if (auto fix = GpsdReportFix(line))
        Fix(*fix);
}
