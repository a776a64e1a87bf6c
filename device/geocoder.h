#pragma once
// The geocoder of the location object: a client of a Nominatim-compatible
// service (structured "/search" and "/reverse", format=jsonv2). Requests run one
// at a time on a worker thread of their own; the result handler is called there.
// The HTTP transport is an interface the application core fills with its own
// HTTP client (verified TLS), so this folder does not depend on the network
// library. At most one request per second goes to one service (the usage rule
// of the public Nominatim service); the wait goes through the injected sleep.
#include "device/civicaddress.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// One GET: never raises; Ok is false when no response came (refused, timed out).
struct TGeocoderHttpResult {
    bool Ok = false;
    int Status = 0;
    QByteArray Body;
    QString Error;
};

class IGeocoderHttp {
public:
    virtual ~IGeocoderHttp() = default;
    virtual TGeocoderHttpResult Get(const QString& url, const QString& userAgent) = 0;
};

struct TGeocoderConfig {
    QString BaseUrl;   // service address, e.g. "https://nominatim.example.org"
    QString UserAgent; // program name and version
    std::shared_ptr<IGeocoderHttp> Http;
    std::function<void(int)> Sleep; // milliseconds; blocking
};

class TGeocoder {
public:
    // Called on the worker thread. A forward request gives its coordinates
    // (empty when nothing was found or the answer was unusable); a reverse request
    // gives the address, or nothing.
    using TForwardHandler = std::function<void(const QList<TLocationCoord2D>&)>;
    using TReverseHandler = std::function<void(const std::optional<TCivicAddress>&)>;

    TGeocoder(TGeocoderConfig config, TForwardHandler onForward, TReverseHandler onReverse);
    ~TGeocoder(); // drops a pending request and waits for a running one
    TGeocoder(const TGeocoder&) = delete;
    TGeocoder& operator=(const TGeocoder&) = delete;

    // A service address given (https, or http to this machine) and a transport.
    bool Supported() const;
    // https, or plain http to a loopback address: a geocoding request carries
    // the position of the device and the addresses of the orders.
    static bool SecureAddress(const QString& baseUrl);
    bool Busy() const;
    // Queue a request; false (with the reason in error) when the geocoder is not
    // supported or a request is running.
    bool Geocode(const TCivicAddress& address, QString* error);
    bool ReverseGeocode(TLocationCoord2D location, QString* error);
    // The running request's result is dropped.
    void Cancel();

    // The request addresses and the readers of the answers (no network).
    static QString SearchUrl(const QString& baseUrl, const TCivicAddress& address);
    static QString ReverseUrl(const QString& baseUrl, TLocationCoord2D location);
    static QList<TLocationCoord2D> ParseSearch(const QByteArray& body);
    static std::optional<TCivicAddress> ParseReverse(const QByteArray& body);

private:
    struct TWorker;
    std::shared_ptr<TWorker> Worker;
};
