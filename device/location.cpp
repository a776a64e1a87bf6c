/*
 * Brings sensor fixes and geocoder answers from their threads into one set of fields guarded by
 * Lock. SwitchSensor checks the source, starts the thread once and posts SwitchSensorHere; the
 * feed's fixes then pass through Deliver and Pending to LocationSensorChanged on the creating
 * thread. Geocode and ReverseGeocode only hand over a request, and GeocodeDone or
 * GeocodeReverseDone stores the answer later. Lock is not recursive: events are invoked after it
 * is released, so that their handlers can call the getters.
 */
#include "device/location.h"

#include "common/settings.h"
#include "device/geocoder.h"
#include "device/positionfeed.h"
#include "device/positionsourcesetting.h"

#include <QFileInfo>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <cmath>

namespace {

constexpr TDateTime kFixValidity = 0.0001; // a day's fraction: 8.64 s
// A fix time further from the system clock is a receiver's wrong date.
constexpr qint64 kPlausibleClockOffsetSeconds = 24 * 3600;

// Seven decimals, so 52.5 gives "52.5000000"; the trim removes the padding to eleven characters.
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
    // Searched in the lower-cased text, so "Hauptstr." and "HAUPTSTR." both match. A form without
    // the dot stays as it is.
    const int at = s.indexOf(QLatin1String("str."));
    if (at >= 0)
        s.replace(at, 4, QStringLiteral("straße"));
    return s;
}

} // namespace

TGPSObject::TGPSObject() : TGPSObject(TamberSetting("TAMBER_POSITION_SOURCE")) {}

TGPSObject::TGPSObject(const QString& positionSource) : PositionSourceText(positionSource) {
    // Has no parent and stays on the constructing thread; calls queued to it therefore run in that
    // thread's event loop.
    Notifier = new QObject();
    // Validity ends at once, so the position texts stay empty until a first fix extends it.
    GPSValidUntil = NowDays();
    SensorTimeStamp = DateTimeToDays(QDateTime::currentDateTimeUtc());
}

TGPSObject::~TGPSObject() {
    // The geocoder first: it waits for a result handler that is still running.
    std::unique_ptr<TGeocoder> geocoder;
    {
        // Moved out under Lock but destroyed after its release: the geocoder's destructor waits
        // for a running handler, and that handler takes Lock itself. Destroying it here would
        // deadlock.
        std::lock_guard guard(Lock);
        geocoder = std::move(Geocoder);
    }
    geocoder.reset();
    LocationChanged.Clear();
    if (SensorThread) {
        // The feed and its devices end on their own thread, which then stops:
        // nothing there waits, so this returns at once.
        QObject* context = Context;
        // Deleting Context also deletes Feed, its child, on the thread both live on. The call
        // blocks until that is done, so no feed callback can use this object afterwards. It must
        // not be made from the sensor's own thread, where it would wait for itself.
        QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
        SensorThread->quit();
        SensorThread->wait();
    }
    // A QObject may be deleted directly only from its own thread; from another one the deletion is
    // left to that thread's event loop.
    if (Notifier->thread() == QThread::currentThread())
        delete Notifier; // fixes still queued for it are dropped with it
    else
        Notifier->deleteLater();
}

void TGPSObject::SetGeocoder(const TGeocoderConfig& config) {
    std::unique_ptr<TGeocoder> geocoder;
    if (!config.BaseUrl.trimmed().isEmpty() && config.Http)
        geocoder = std::make_unique<TGeocoder>(
            config, [this](const QList<TLocationCoord2D>& c) { GeocodeDone(c); },
            [this](const std::optional<TCivicAddress>& a) { GeocodeReverseDone(a); });
    // Takes the replaced geocoder out of the locked block and is destroyed at the end of the
    // method. Its destructor waits for a running handler, which needs Lock to finish.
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

// On the sensor's thread: the newest fix waits for the creating thread, which
// is woken once however many fixes arrive meanwhile.
void TGPSObject::Deliver(const QGeoPositionInfo& info) {
    bool post = false;
    {
        std::lock_guard guard(Lock);
        // Only the fix that finds Pending empty posts a call. If A, B and C arrive before the
        // creating thread comes round, A posts, B and C replace it, and the one call handles C.
        post = !Pending.has_value();
        Pending = info;
    }
    if (post)
        QMetaObject::invokeMethod(
            Notifier,
            [this] {
                std::optional<QGeoPositionInfo> fix;
                {
                    std::lock_guard guard(Lock);
                    // Emptied under Lock, so a fix arriving from here on finds Pending empty and
                    // posts a call of its own.
                    fix.swap(Pending);
                }
                // Checked again here because the sensor may have been switched off while the fix
                // was queued; such a fix is dropped.
                if (fix && SensorActive())
                    LocationSensorChanged(*fix);
            },
            Qt::QueuedConnection);
}

// On the sensor's thread: starts or stops the feed (created the first time).
void TGPSObject::SwitchSensorHere(bool active) {
    if (!Feed && active) {
        QString error;
        const auto source = ParsePositionSource(PositionSourceText, &error);
        std::unique_ptr<TPositionFeed> feed = source ? CreatePositionFeed(*source, &error) : nullptr;
        // Feed stays null after a failure, so the next switch-on tries to create it again.
        if (!feed) {
            std::lock_guard guard(Lock);
            ErrorMsg = error;
            return;
        }
        Feed = feed.release();
        // Parent and child must live on the same thread, which holds because this method runs on
        // the sensor's thread.
        Feed->setParent(Context);
        Feed->OnFix = [this](const QGeoPositionInfo& info) { Deliver(info); };
        Feed->OnError = [this](const QString& msg) {
            std::lock_guard guard(Lock);
            ErrorMsg = msg;
        };
    }
    // Switched off before a feed was created: there is nothing to stop.
    if (!Feed)
        return;
    if (active)
        Feed->Start();
    else
        Feed->Stop();
}

// Returns before the source is opened. True means the early checks passed and the request was
// posted; a later failure shows only in ErrorMsg.
bool TGPSObject::SwitchSensor(bool active) {
    if (active) {
        // What can be known without opening anything: the text and, for a
        // log, that the file is there (its reading happens on the sensor's thread).
        QString error;
        // When the text cannot be parsed, none of the branches below applies and the parser's own
        // message is reported.
        const auto source = ParsePositionSource(PositionSourceText, &error);
        if (source && source->Kind == TPositionSourceSetting::NmeaFile && !QFileInfo::exists(source->Path))
            error = QStringLiteral("NMEA-Datei nicht lesbar: %1").arg(source->Path);
        else if (source && source->Kind == TPositionSourceSetting::Plugin &&
                 !QGeoPositionInfoSource::availableSources().contains(source->Path))
            error = QStringLiteral("Kein Positionssensor verfügbar: %1").arg(source->Path);
        else if (source && source->Kind == TPositionSourceSetting::Default &&
                 QGeoPositionInfoSource::availableSources().isEmpty())
            error = QStringLiteral("Kein Positionssensor verfügbar");
        else if (source)
            error.clear();
        if (!error.isEmpty()) {
            std::lock_guard guard(Lock);
            ErrorMsg = error;
            Active = false;
            return false;
        }
    }
    {
        std::lock_guard guard(Lock);
        Active = active;
        if (!active && !SensorThread)
            return true; // never started: nothing to stop
        // Created under Lock, so two callers switching on at the same time still start one thread.
        if (!SensorThread) {
            SensorThread = std::make_unique<QThread>();
            SensorThread->setObjectName(QStringLiteral("position"));
            Context = new QObject();
            // Moved before the first call is posted to it, so each SwitchSensorHere runs on the
            // sensor's thread.
            Context->moveToThread(SensorThread.get());
            SensorThread->start();
        }
    }
    // The sensor's thread takes the newest state in order of the requests.
    QMetaObject::invokeMethod(
        Context, [this] { SwitchSensorHere(SensorActive()); }, Qt::QueuedConnection);
    return true;
}

void TGPSObject::LocationSensorChanged(const QGeoPositionInfo& info) {
    const QGeoCoordinate c = info.coordinate();
    // A reading without a usable position (no fix yet) is not a fix.
    if (!info.isValid() || !c.isValid() || !std::isfinite(c.latitude()) || !std::isfinite(c.longitude()))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A reading without a time of its own is taken as measured now.
    const QDateTime ts = info.timestamp().isValid() ? info.timestamp().toUTC() : now;
    // Applies in both directions: a receiver 25 hours behind or ahead differs by 90000 s, more
    // than 86400, and its fix changes nothing but ErrorMsg.
    if (std::abs(ts.secsTo(now)) > kPlausibleClockOffsetSeconds) {
        std::lock_guard guard(Lock);
        ErrorMsg = QStringLiteral("Positionssensor: unplausible Zeit %1").arg(ts.toString(Qt::ISODate));
        return;
    }
    try {
        {
            // All values of one fix are written under one lock, so no single getter sees a
            // half-written coordinate. The lock ends before the notification.
            std::lock_guard guard(Lock);
            Coord = {c.latitude(), c.longitude()};
            SensorTimeStamp = DateTimeToDays(ts);
            // Altitude, speed, heading and accuracy only when the reading carries them.
            if (c.type() == QGeoCoordinate::Coordinate3D)
                Altitude = c.altitude();
            if (info.hasAttribute(QGeoPositionInfo::GroundSpeed))
                Speed = info.attribute(QGeoPositionInfo::GroundSpeed);
            if (info.hasAttribute(QGeoPositionInfo::Direction))
                Heading = info.attribute(QGeoPositionInfo::Direction);
            const double acc = info.hasAttribute(QGeoPositionInfo::HorizontalAccuracy)
                                   ? info.attribute(QGeoPositionInfo::HorizontalAccuracy)
                                   : qQNaN();
            Accuracy = std::isfinite(acc) && acc >= 0 ? acc : qQNaN(); // this fix's, never an older one's
        }
        LocationChanged.Invoke();
    } catch (...) {
        // The handler's error ends here: it must not unwind through Qt's event dispatch.
    }
    // Extended only after the notification: during it the previous fix decides
    // whether the position is current.
    std::lock_guard guard(Lock);
    // Reached even when the handler has thrown, so a failing handler does not make the fix count
    // as outdated.
    GPSValidUntil = NowDays() + kFixValidity;
}

void TGPSObject::CancelGeocoding() {
    std::lock_guard guard(Lock);
    if (Geocoder && Geocoder->Busy())
        Geocoder->Cancel();
}

// Returns once the request is handed over; the outcome comes through GeocodeFinished or
// GeocodeFailed.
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
    // Kept beyond the request, since GeocodeDone and GetGeocodingQuality read it later. Lock is
    // held until the request is handed over, so the worker cannot read a partly filled address.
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
    // No separate test for a running request here: the geocoder refuses it and gives the reason in
    // error.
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
            // With no job set, the address asked for becomes the job. Otherwise GetCoord and
            // GetPosition would go on showing the sensor's fix instead of this result.
            if (GeocodingData.isEmpty())
                GeocodingData << GeocodingAddress.PostalCode << GeocodingAddress.Locality
                              << GeocodingAddress.SubLocality << GeocodingAddress.Thoroughfare
                              << GeocodingAddress.SubThoroughfare;
            // Only the first hit is used; further ones are ignored.
            GeoCoord = coords.first();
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
    // A job still without a result gives a default coordinate, not the sensor's fix, so the
    // device's position is never taken for the address.
    return GeocodingData.isEmpty() ? Coord : GeoCoord.value_or(TLocationCoord2D());
}

QString TGPSObject::GetAccuracy() const {
    std::lock_guard guard(Lock);
    if (!std::isfinite(Accuracy))
        return QString();
    // Rounded up so that the text never claims more precision than reported: 4.2 gives "5".
    return QString::number(static_cast<long long>(std::ceil(Accuracy)));
}

TDateTime TGPSObject::GetSensorTimeStamp() const {
    std::lock_guard guard(Lock);
    // Stored in UTC and converted on each call.
    return UTCToLocalTime(SensorTimeStamp);
}

TLocationCoord2D TGPSObject::GetSensorCoord() const {
    std::lock_guard guard(Lock);
    return Coord;
}

QString TGPSObject::GetSensorPosition() const {
    std::lock_guard guard(Lock);
    if (NowDays() > GPSValidUntil)
        return QString();
    return QStringLiteral("%1,%2").arg(Degrees(Coord.Latitude), Degrees(Coord.Longitude));
}

QString TGPSObject::GetPosition() const {
    std::lock_guard guard(Lock);
    // A job's result does not age, so GPSValidUntil is tested only for the sensor's fix below.
    if (!GeocodingData.isEmpty())
        return GeoCoord ? QStringLiteral("%1,%2").arg(Degrees(GeoCoord->Latitude), Degrees(GeoCoord->Longitude))
                        : QString();
    if (NowDays() > GPSValidUntil)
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
    // Speed is held in metres per second. 13.9 gives 50.04 and so "50 km/h", since the fraction is
    // cut off, not rounded.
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
    // The four texts go in with one arg call, so a "%1" inside an address is not replaced in turn.
    // The trim removes the blank left by a missing house number.
    return QStringLiteral("%1 %2, %3 %4")
        .arg(a.PostalCode, a.Locality, a.Thoroughfare, a.SubThoroughfare)
        .trimmed();
}

// Adds up separate bits, so the sum shows which parts agreed. With everything equal it is 2047;
// with an empty answer to a request with a postal code it is 1024. Same country, "10115" against
// "10117", same town and street but another house number give 3 + 4 + 48 + 192 + 256 + 1024 =
// 1527.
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
    // The first three characters earn 4 by themselves; the full code adds 8.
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
        // Both sides go through StreetKey, so an abbreviated street still counts as equal.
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
    // Cleared in the same locked step as the lines change, so no reader sees the old result under
    // the new job.
    GeoCoord.reset(); // a new or changed job has no result yet
}
