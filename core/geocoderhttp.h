#pragma once
// The geocoder's HTTP transport over the project's HTTP client (verified TLS,
// the extra CA file, never raises). One client per request, on the geocoder's
// worker thread.
#include "device/geocoder.h"

// Limits of one geocoding exchange.
constexpr int kGeocoderDeadlineSeconds = 20;
constexpr qint64 kGeocoderMaxAnswerBytes = qint64(1) << 20;

class TGeocoderHttp final : public IGeocoderHttp {
public:
    TGeocoderHttpResult Get(const QString& url, const QString& userAgent) override;
};
