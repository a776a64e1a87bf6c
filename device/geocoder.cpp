/*
 * Looks up coordinates for an address, or an address for coordinates, at a Nominatim web service,
 * one request at a time on a background thread. A request goes into the worker's single slot; the
 * thread takes it, waits for the service's next allowed time, fetches the built URL and hands the
 * parsed answer to a handler, still on that thread. A generation number tells answers that were
 * cancelled meanwhile from current ones. Configuration and handlers are set once, before the
 * thread exists.
 */
#include "device/geocoder.h"

#include <QHostAddress>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Time of the next allowed request per service, shared by every geocoder of the
// process (steady clock, milliseconds).
std::mutex PacingLock;
QHash<QString, qint64> NextAllowed;

qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long to wait before the next request to baseUrl; reserves its slot.
int ReserveRequestSlot(const QString& baseUrl) {
    // Slots lie 1000 ms apart: three requests at time 5000 get 5000, 6000 and 7000 and wait 0,
    // 1000 and 2000 ms. After a longer pause the stored time has passed and the wait is 0. The
    // caller sleeps after this lock is released, so other services are not held up.
    std::lock_guard guard(PacingLock);
    const qint64 now = SteadyMs();
    const qint64 allowed = NextAllowed.value(baseUrl, now);
    const qint64 at = std::max(now, allowed);
    NextAllowed.insert(baseUrl, at + 1000);
    return static_cast<int>(at - now);
}

// Brings the address into one form, so that "host/geo" and "host/geo//" share a pacing entry and
// the URL gets no double slash.
QString Base(const QString& baseUrl) {
    QString b = baseUrl.trimmed();
    while (b.endsWith(QLatin1Char('/')))
        b.chop(1);
    return b;
}

// Fixed notation keeps small values out of exponent form: 0.00001 becomes "0.0000100". Seven
// decimals are about a centimetre on the ground.
QString Coord(double v) {
    return QString::number(v, 'f', 7); // always "." whatever the locale
}

bool ParseDegrees(const QJsonValue& v, double& out) {
    bool ok = false;
    if (v.isDouble()) {
        out = v.toDouble();
        ok = true;
    } else if (v.isString()) {
        out = v.toString().toDouble(&ok); // QString::toDouble reads the C locale
    }
    return ok && std::isfinite(out);
}

QString FirstOf(const QJsonObject& o, std::initializer_list<const char*> keys) {
    for (const char* k : keys) {
        const QString v = o.value(QLatin1String(k)).toString().trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}

} // namespace

struct TGeocoder::TWorker {
    TGeocoderConfig Config;
    TForwardHandler OnForward;
    TReverseHandler OnReverse;

    struct TRequest {
        quint64 Generation = 0;
        bool Reverse = false;
        TCivicAddress Address;
        TLocationCoord2D Location;
    };

    // Guards Pending, Running, Stopping and Generation. Config and the handlers are read without
    // it, since they no longer change once the thread runs.
    mutable std::mutex Lock;
    std::condition_variable Wake;
    std::optional<TRequest> Pending;
    bool Running = false; // a request is queued or in flight
    bool Stopping = false;
    quint64 Generation = 0;
    std::thread Thread;

    void Loop() {
        for (;;) {
            TRequest r;
            {
                std::unique_lock lock(Lock);
                Wake.wait(lock, [this] { return Stopping || Pending.has_value(); });
                if (Stopping)
                    return;
                r = *Pending;
                Pending.reset();
            }
            // Lock is not held from here until the answer is in, so Busy, Cancel and a refused
            // second request return without waiting for the network.
            const int wait = ReserveRequestSlot(Base(Config.BaseUrl));
            if (wait > 0 && Config.Sleep)
                Config.Sleep(wait);
            const QString url = r.Reverse ? ReverseUrl(Config.BaseUrl, r.Location) : SearchUrl(Config.BaseUrl, r.Address);
            TGeocoderHttpResult http;
            if (Config.Http)
                http = Config.Http->Get(url, Config.UserAgent);
            const bool answered = http.Ok && http.Status == 200;
            {
                std::lock_guard guard(Lock);
                if (Stopping)
                    return;
                // With request 1 in flight, Cancel moves Generation to 2 and a new request moves
                // it to 3. The answer to 1 is dropped, and Running stays set because it now
                // belongs to request 3.
                if (r.Generation != Generation)
                    continue; // cancelled meanwhile
                // Cleared before the handler runs, which happens without the lock, so that the
                // handler can itself start the next request. From here on Cancel no longer holds
                // the handler back.
                Running = false;
            }
            try {
                // The handler is called for a failed request too, with no address or an empty
                // list.
                if (r.Reverse) {
                    if (OnReverse)
                        OnReverse(answered ? ParseReverse(http.Body) : std::nullopt);
                } else if (OnForward) {
                    OnForward(answered ? ParseSearch(http.Body) : QList<TLocationCoord2D>());
                }
            } catch (...) {
                // a failing handler does not end the worker
            }
        }
    }

    static bool Start(const std::shared_ptr<TWorker>& self, TRequest r, QString* error) {
        std::lock_guard guard(self->Lock);
        return self->StartLocked(self, std::move(r), error);
    }

    // The caller holds Lock. error may be null and is written only when the request is refused.
    bool StartLocked(const std::shared_ptr<TWorker>& self, TRequest r, QString* error) {
        if (Config.BaseUrl.trimmed().isEmpty() || !Config.Http) {
            if (error)
                *error = QStringLiteral("Kein Geocoder verfügbar");
            return false;
        }
        if (!TGeocoder::SecureAddress(Config.BaseUrl)) {
            if (error)
                *error = QStringLiteral("Der Geocoder muss über https erreichbar sein");
            return false;
        }
        if (Running) {
            if (error)
                *error = QStringLiteral("Geocoder ist beschäftigt");
            return false;
        }
        Running = true;
        r.Generation = ++Generation;
        Pending = r;
        if (!Thread.joinable())
            Thread = std::thread([self] { self->Loop(); }); // keeps the worker alive until it ends
        Wake.notify_all();
        return true;
    }
};

TGeocoder::TGeocoder(TGeocoderConfig config, TForwardHandler onForward, TReverseHandler onReverse)
    : Worker(std::make_shared<TWorker>()) {
    Worker->Config = std::move(config);
    Worker->OnForward = std::move(onForward);
    Worker->OnReverse = std::move(onReverse);
}

TGeocoder::~TGeocoder() {
    {
        std::lock_guard guard(Worker->Lock);
        Worker->Stopping = true;
        Worker->Pending.reset();
    }
    Worker->Wake.notify_all();
    // Joining waits for a pause or an HTTP call in progress, so destruction can take that long.
    // Its answer is then dropped, because Loop checks Stopping before it calls a handler.
    if (Worker->Thread.joinable()) {
        // A thread cannot join itself. After detaching, the thread's own shared pointer keeps the
        // worker and the running handler alive until Loop sees Stopping.
        if (Worker->Thread.get_id() == std::this_thread::get_id())
            Worker->Thread.detach(); // destroyed from its own handler: the worker ends after it
        else
            Worker->Thread.join();
    }
}

bool TGeocoder::Supported() const {
    return !Worker->Config.BaseUrl.trimmed().isEmpty() && Worker->Config.Http && SecureAddress(Worker->Config.BaseUrl);
}

bool TGeocoder::SecureAddress(const QString& baseUrl) {
    const QUrl url(baseUrl.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (scheme == QLatin1String("https"))
        return true;
    // Plain http only to a service on this machine (nothing crosses a network).
    const QHostAddress host(url.host());
    // Host names are not resolved: apart from "localhost", plain http passes only for a loopback
    // address written as a number.
    return scheme == QLatin1String("http") && (host.isLoopback() || url.host().toLower() == QLatin1String("localhost"));
}

bool TGeocoder::Busy() const {
    std::lock_guard guard(Worker->Lock);
    return Worker->Running;
}

bool TGeocoder::Geocode(const TCivicAddress& address, QString* error) {
    TWorker::TRequest r;
    r.Address = address;
    return TWorker::Start(Worker, r, error);
}

bool TGeocoder::ReverseGeocode(TLocationCoord2D location, QString* error) {
    TWorker::TRequest r;
    r.Reverse = true;
    r.Location = location;
    return TWorker::Start(Worker, r, error);
}

// The HTTP call itself goes on and its answer is dropped later. A new request is accepted at once
// but is sent after that call has returned.
void TGeocoder::Cancel() {
    std::lock_guard guard(Worker->Lock);
    if (!Worker->Running)
        return;
    ++Worker->Generation;
    Worker->Pending.reset();
    Worker->Running = false;
}

QString TGeocoder::SearchUrl(const QString& baseUrl, const TCivicAddress& a) {
    QUrl url(Base(baseUrl) + QStringLiteral("/search"));
    QUrlQuery q;
    // The house number goes first: "5" and "Hauptstr." give "5 Hauptstr.". The outer trim removes
    // the space left over when one of them is empty.
    const QString street = (a.SubThoroughfare.trimmed() + QLatin1Char(' ') + a.Thoroughfare.trimmed()).trimmed();
    if (!street.isEmpty())
        q.addQueryItem(QStringLiteral("street"), street);
    // Nominatim's structured query has no field for a town part; it goes in
    // front of the town, and a request without result is tried again without it.
    QString city = a.Locality.trimmed();
    if (!a.SubLocality.trimmed().isEmpty())
        city = city.isEmpty() ? a.SubLocality.trimmed() : a.SubLocality.trimmed() + QStringLiteral(", ") + city;
    if (!city.isEmpty())
        q.addQueryItem(QStringLiteral("city"), city);
    if (!a.PostalCode.trimmed().isEmpty())
        q.addQueryItem(QStringLiteral("postalcode"), a.PostalCode.trimmed());
    if (!a.CountryCode.trimmed().isEmpty())
        q.addQueryItem(QStringLiteral("country"), a.CountryCode.trimmed());
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    q.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    q.addQueryItem(QStringLiteral("limit"), QStringLiteral("1"));
    url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QString TGeocoder::ReverseUrl(const QString& baseUrl, TLocationCoord2D l) {
    QUrl url(Base(baseUrl) + QStringLiteral("/reverse"));
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("lat"), Coord(l.Latitude));
    q.addQueryItem(QStringLiteral("lon"), Coord(l.Longitude));
    q.addQueryItem(QStringLiteral("format"), QStringLiteral("jsonv2"));
    q.addQueryItem(QStringLiteral("addressdetails"), QStringLiteral("1"));
    // Zoom 18 asks Nominatim for building level, which the house number needs.
    q.addQueryItem(QStringLiteral("zoom"), QStringLiteral("18"));
    url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url.toString(QUrl::FullyEncoded);
}

QList<TLocationCoord2D> TGeocoder::ParseSearch(const QByteArray& body) {
    QList<TLocationCoord2D> out;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        return out; // not JSON, or an error object: nothing found
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        TLocationCoord2D c;
        // Nominatim sends the degrees as text: "52.5" and "13.4" are accepted. An entry with a
        // missing value, or with a latitude such as 95, is skipped and the others are kept.
        if (ParseDegrees(o.value(QLatin1String("lat")), c.Latitude) &&
            ParseDegrees(o.value(QLatin1String("lon")), c.Longitude) && std::abs(c.Latitude) <= 90 &&
            std::abs(c.Longitude) <= 180)
            out.append(c);
    }
    return out;
}

std::optional<TCivicAddress> TGeocoder::ParseReverse(const QByteArray& body) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject a = doc.object().value(QLatin1String("address")).toObject();
    if (a.isEmpty())
        return std::nullopt; // {"error": "Unable to geocode"}
    TCivicAddress r;
    r.CountryCode = a.value(QLatin1String("country_code")).toString().trimmed().toUpper();
    r.PostalCode = FirstOf(a, {"postcode"});
    // Nominatim names the settlement by its kind, so the keys are tried in order of preference: an
    // address with village "A" and municipality "B" gives "A". Without a match the field stays
    // empty.
    r.Locality = FirstOf(a, {"city", "town", "village", "municipality", "hamlet"});
    r.SubLocality = FirstOf(a, {"suburb", "city_district", "borough", "quarter", "neighbourhood"});
    r.Thoroughfare = FirstOf(a, {"road", "pedestrian", "street", "footway", "path"});
    r.SubThoroughfare = FirstOf(a, {"house_number"});
    return r;
}
