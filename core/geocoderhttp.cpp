#include "core/geocoderhttp.h"

#include "net/httpnetclient.h"

#include <QBuffer>

TGeocoderHttpResult TGeocoderHttp::Get(const QString& url, const QString& userAgent) {
    TGeocoderHttpResult r;
    THTTPNetClient client;
    client.SetUserAgent(userAgent);
    // A geocoding answer is a few kilobytes and comes within seconds; a service
    // that sends more or takes longer is treated as giving no answer.
    client.SetDeadline(kGeocoderDeadlineSeconds);
    client.SetMaxResponseBytes(kGeocoderMaxAnswerBytes);
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const bool completed = client.GetStream(url, &body);
    r.Status = client.GetResponseCode();
    r.Ok = completed && r.Status > 0;
    r.Body = body.data();
    r.Error = client.GetHTTPErrorMsg();
    return r;
}
