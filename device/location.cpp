#include "device/location.h"

#include "device/geocoder.h"
#include "device/nmeasource.h"
#include "common/settings.h"

#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QMetaObject>
#include <QNmeaPositionInfoSource>
#include <QObject>
#include <QThread>
#include <cmath>

namespace {

constexpr TDateTime kFixValidity = 0.0001; // a day's fraction: 8.64 s

QString Degrees(double v) {
    // "%11.7f" trimmed; QString::asprintf always writes "." as decimal separator.
    return QString::asprintf("%11.7f", v).trimmed();
}

QString Lower(const QString& s) {
    return s.toLower();
}

// The first "str." replaced by "straße", so "Hauptstr." and "Hauptstraße" compare equal.
QString StreetKey(const QString& street) {
    QString s = Lower(street);
    const int at = s.indexOf(QLatin1String("str."));
    if (at >= 0)
        s.replace(at, 4, QStringLiteral("straße"));
    return s;
}

} // namespace

TGPSObject::TGPSObject() : TGPSObject(TamberSetting("TAMBER_POSITION_SOURCE")) {}

TGPSObject::TGPSObject(const QString& positionSource) : PositionSourceText(positionSource) {
    Context = new QObject();
    GPSValidUntil = NowDays();
    SensorTimeStamp = DateTimeToDays(QDateTime::currentDateTimeUtc());
}

TGPSObject::~TGPSObject() {
    // The geocoder first: it waits for a result handler that is still running.
    std::unique_ptr<TGeocoder> geocoder;
    {
        std::lock_guard guard(Lock);
        geocoder = std::move(Geocoder);
    }
    geocoder.reset();
    LocationChanged.Clear();
    if (Context->thread() == QThread::currentThread())
        delete Context; // the sensor with it
    else
        Context->deleteLater();
}

void TGPSObject::SetGeocoder(const TGeocoderConfig& config) {
    std::unique_ptr<TGeocoder> geocoder;
    if (!config.BaseUrl.trimmed().isEmpty() && config.Http)
        geocoder = std::make_unique<TGeocoder>(
            config, [this](const QList<TLocationCoord2D>& c) { GeocodeDone(c); },
            [this](const std::optional<TCivicAddress>& a) { GeocodeReverseDone(a); });
    std::unique_ptr<TGeocoder> old;
    {
        std::lock_guard guard(Lock);
        old = std::move(Geocoder);
        Geocoder = std::move(geocoder);
    }
}

QString TGPSObject::GetGPSErrorMsg() const {
    std::lock_guard guard(Lock);
    return ErrorMsg;
}

bool TGPSObject::GeocoderSupported() const {
    std::lock_guard guard(Lock);
    return Geocoder && Geocoder->Supported();
}

bool TGPSObject::SensorActive() const {
    std::lock_guard guard(Lock);
    return Active;
}

// Called on the context's thread: creates the sensor on first use, and again
// for a replayed file that has reached its end (the drive starts over).
void TGPSObject::CreateSensor() {
    auto* nmea = qobject_cast<QNmeaPositionInfoSource*>(Sensor);
    if (nmea && Replay && nmea->device() && nmea->device()->atEnd()) {
        delete Sensor;
        Sensor = nullptr;
    }
    if (Sensor)
        return;
    QString error;
    bool replay = false;
    QGeoPositionInfoSource* source = CreatePositionSource(PositionSourceText, Context, &error, &replay);
    std::lock_guard guard(Lock);
    if (!source) {
        ErrorMsg = error;
        return;
    }
    Sensor = source;
    Replay = replay;
    // An NMEA source delivers each fix as its receiver or log paces it; other
    // sources once a second.
    Sensor->setUpdateInterval(qobject_cast<QNmeaPositionInfoSource*>(Sensor) ? 0 : 1000);
    QObject::connect(Sensor, &QGeoPositionInfoSource::positionUpdated, Context,
                     [this](const QGeoPositionInfo& info) { LocationSensorChanged(info); });
    QObject::connect(Sensor, &QGeoPositionInfoSource::errorOccurred, Context,
                     [this](QGeoPositionInfoSource::Error e) {
                         std::lock_guard g(Lock);
                         ErrorMsg = QStringLiteral("Positionssensor: Fehler %1").arg(static_cast<int>(e));
                     });
}

void TGPSObject::SwitchSensorHere(bool active) {
    if (active) {
        CreateSensor();
        if (Sensor && SensorActive())
            Sensor->startUpdates();
    } else if (Sensor) {
        Sensor->stopUpdates();
    }
}

bool TGPSObject::SwitchSensor(bool active) {
    {
        std::lock_guard guard(Lock);
        Active = active;
    }
    if (Context->thread() == QThread::currentThread()) {
        SwitchSensorHere(active);
    } else {
        // The sensor belongs to the creating thread; a task thread only asks.
        QMetaObject::invokeMethod(
            Context, [this] { SwitchSensorHere(SensorActive()); }, Qt::QueuedConnection);
        return true;
    }
    std::lock_guard guard(Lock);
    if (active && !Sensor) {
        Active = false;
        return false;
    }
    return true;
}

void TGPSObject::LocationSensorChanged(const QGeoPositionInfo& info) {
    const QGeoCoordinate c = info.coordinate();
    // A reading without a usable position (no fix yet) is not a fix.
    if (!info.isValid() || !c.isValid() || !std::isfinite(c.latitude()) || !std::isfinite(c.longitude()))
        return;
    try {
        {
            std::lock_guard guard(Lock);
            Coord = {c.latitude(), c.longitude()};
            // Altitude, speed and heading only when the reading carries them.
            const QDateTime ts = info.timestamp();
            SensorTimeStamp = DateTimeToDays(ts.isValid() ? ts.toUTC() : QDateTime::currentDateTimeUtc());
            if (c.type() == QGeoCoordinate::Coordinate3D)
                Altitude = c.altitude();
            if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
                Speed = info.attribute(QGeoPositionInfo::GroundSpeed);
            if (info.hasAttribute(QGeoPositionInfo::Direction))
                Heading = info.attribute(QGeoPositionInfo::Direction);
        }
        LocationChanged.Invoke();
    } catch (...) {
        // The handler's error ends here: it must not unwind through Qt's event dispatch.
    }
    // Extended only after the notification: during it the previous fix decides
    // whether the position is current.
    std::lock_guard guard(Lock);
    GPSValidUntil = NowDays() + kFixValidity;
}

void TGPSObject::CancelGeocoding() {
    std::lock_guard guard(Lock);
    if (Geocoder && Geocoder->Busy())
        Geocoder->Cancel();
}

bool TGPSObject::Geocode(const QString& country, const QString& zipCode, const QString& town, const QString& town2,
                         const QString& street, const QString& hnr) {
    std::lock_guard guard(Lock);
    if (!Geocoder || !Geocoder->Supported()) {
        ErrorMsg = QStringLiteral("Kein Geocoder verfügbar");
        return false;
    }
    if (Geocoder->Busy()) {
        ErrorMsg = QStringLiteral("Geocoder ist beschäftigt");
        return false;
    }
    GeocodingAddress.CountryCode = country.trimmed().isEmpty() ? QStringLiteral("DE") : country;
    GeocodingAddress.PostalCode = zipCode;
    GeocodingAddress.Locality = town;
    GeocodingAddress.SubLocality = town2;
    GeocodingAddress.Thoroughfare = street;
    GeocodingAddress.SubThoroughfare = hnr;
    QString error;
    if (!Geocoder->Geocode(GeocodingAddress, &error)) {
        ErrorMsg = error;
        return false;
    }
    return true;
}

bool TGPSObject::ReverseGeocode(TLocationCoord2D location) {
    std::lock_guard guard(Lock);
    if (!Geocoder || !Geocoder->Supported()) {
        ErrorMsg = QStringLiteral("Kein Geocoder verfügbar");
        return false;
    }
    QString error;
    if (!Geocoder->ReverseGeocode(location, &error)) {
        ErrorMsg = error;
        return false;
    }
    return true;
}

void TGPSObject::GeocodeDone(const QList<TLocationCoord2D>& coords) {
    if (coords.isEmpty()) {
        GeocodeFailed.Invoke();
        return;
    }
    try {
        {
            std::lock_guard guard(Lock);
            if (GeocodingData.isEmpty())
                GeocodingData << GeocodingAddress.PostalCode << GeocodingAddress.Locality
                              << GeocodingAddress.SubLocality << GeocodingAddress.Thoroughfare
                              << GeocodingAddress.SubThoroughfare;
            Coord = coords.first();
        }
        GeocodeFinished.Invoke();
    } catch (...) {
    }
}

// A reverse request that found nothing delivers an empty address, so a waiting
// job goes on (its rating then shows that the point could not be confirmed).
void TGPSObject::GeocodeReverseDone(const std::optional<TCivicAddress>& address) {
    {
        std::lock_guard guard(Lock);
        ReverseGeocodingAddress = address.value_or(TCivicAddress());
    }
    GeocodeReverseFinished.Invoke();
}

TLocationCoord2D TGPSObject::GetCoord() const {
    std::lock_guard guard(Lock);
    return Coord;
}

TDateTime TGPSObject::GetSensorTimeStamp() const {
    std::lock_guard guard(Lock);
    return UTCToLocalTime(SensorTimeStamp);
}

QString TGPSObject::GetPosition() const {
    std::lock_guard guard(Lock);
    if (NowDays() > GPSValidUntil && GeocodingData.isEmpty())
        return QString();
    return QStringLiteral("%1,%2").arg(Degrees(Coord.Latitude), Degrees(Coord.Longitude));
}

QString TGPSObject::GetAltitude() const {
    std::lock_guard guard(Lock);
    if (std::isnan(Altitude))
        return QStringLiteral("-");
    return QStringLiteral("%1 m").arg(static_cast<long long>(std::trunc(Altitude)));
}

QString TGPSObject::GetSpeed(bool kmh) const {
    std::lock_guard guard(Lock);
    if (std::isnan(Speed) || Speed < 0)
        return QStringLiteral("-");
    if (kmh)
        return QStringLiteral("%1 km/h").arg(static_cast<long long>(std::trunc(Speed * 3.6)));
    return QString::asprintf("%5.1f m/s", Speed).trimmed();
}

QString TGPSObject::GetHeading() const {
    std::lock_guard guard(Lock);
    if (std::isnan(Heading))
        return QStringLiteral("-");
    return QStringLiteral("%1 Grad").arg(static_cast<long long>(std::trunc(Heading)));
}

QString TGPSObject::GetReverseGeocodingAddress() const {
    std::lock_guard guard(Lock);
    if (!Geocoder)
        return QString();
    const TCivicAddress& a = ReverseGeocodingAddress;
    if (a.PostalCode.isEmpty() && a.Locality.isEmpty() && a.Thoroughfare.isEmpty() && a.SubThoroughfare.isEmpty())
        return QString(); // nothing found: no "," alone
    return QStringLiteral("%1 %2, %3 %4")
        .arg(a.PostalCode, a.Locality, a.Thoroughfare, a.SubThoroughfare)
        .trimmed();
}

int TGPSObject::GetGeocodingQuality() const {
    std::lock_guard guard(Lock);
    const TCivicAddress& r = ReverseGeocodingAddress;
    const TCivicAddress& q = GeocodingAddress;
    int quality = 0;
    if (!r.CountryCode.isEmpty()) {
        quality += 1;
        if (Lower(r.CountryCode) == Lower(q.CountryCode))
            quality += 2;
    }
    if (Lower(r.PostalCode).left(3) == Lower(q.PostalCode).left(3)) {
        quality += 4;
        if (Lower(r.PostalCode) == Lower(q.PostalCode))
            quality += 8;
    }
    if (!r.Locality.isEmpty()) {
        quality += 16;
        if (Lower(r.Locality) == Lower(q.Locality))
            quality += 32;
    }
    if (!r.Thoroughfare.isEmpty()) {
        quality += 64;
        if (StreetKey(r.Thoroughfare) == StreetKey(q.Thoroughfare))
            quality += 128;
    }
    if (!r.SubThoroughfare.isEmpty()) {
        quality += 256;
        if (Lower(r.SubThoroughfare) == Lower(q.SubThoroughfare))
            quality += 512;
    }
    return quality + 1024;
}

TDateTime TGPSObject::GetGPSValidUntil() const {
    std::lock_guard guard(Lock);
    return GPSValidUntil;
}

void TGPSObject::SetGPSValidUntil(TDateTime until) {
    std::lock_guard guard(Lock);
    GPSValidUntil = until;
}

QStringList TGPSObject::GetGeocodingData() const {
    std::lock_guard guard(Lock);
    return GeocodingData;
}

void TGPSObject::SetGeocodingData(const QStringList& lines) {
    std::lock_guard guard(Lock);
    GeocodingData = lines;
}
