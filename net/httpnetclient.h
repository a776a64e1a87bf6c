#pragma once
// A small HTTP/HTTPS client over libcurl's easy API whose calls never raise:
// failures come back as an empty text or false, with the message kept for
// GetHTTPErrorMsg. One object serves any number of requests in sequence and is
// used by one thread at a time.
//
// Security: TLS peers are always verified (certificate and host name); the
// file named by TAMBER_CA_FILE adds trusted CAs to the system store. Only http
// and https URLs are fetched and a redirect never leaves https for http.
//
// Limits: every request has a deadline for the whole exchange (redirects
// included; TAMBER_HTTP_DEADLINE seconds, else 30 minutes, or SetDeadline) besides
// the stall timeout, and a cap on the bytes of the answer after decoding (64 MB
// for a text answer, 4 GB for a stream, or SetMaxResponseBytes), so that neither
// a trickling peer nor a compressed bomb can hold or exhaust the program.
// AbortAllRequests ends every running and later request at once (the program
// is ending).
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QIODevice;
class QObject;

// One stored cookie. A nameless cookie (HasName false) is sent as its bare value.
struct THTTPCookie {
    QString Name;
    QString Value;
    bool HasName = true;
    QString Domain; // lower-case host or domain
    bool HostOnly = true;
    QString Path;
    bool Secure = false;
};

class THTTPNetClient {
public:
    THTTPNetClient();
    ~THTTPNetClient();
    THTTPNetClient(const THTTPNetClient&) = delete;
    THTTPNetClient& operator=(const THTTPNetClient&) = delete;

    QString GetHTTPErrorMsg() const { return ErrorMsg; }
    // True when the last request failed in the TLS layer (handshake, certificate,
    // host name); false after a success or any other failure.
    bool LastFailureWasTLS() const { return FailedInTLS; }
    // Status of the last request's response; 0 before any request and after a
    // request that got no response.
    int GetResponseCode() const;
    // Value of a header of the last response (case-insensitive name); several
    // headers of the same name are joined by ", ". Empty when there is none.
    QString GetResponseHeader(const QString& name) const;

    // 10, 11, 12, 13: exactly TLS 1.0 .. 1.3; 15: TLS 1.2 and 1.3; 23: every
    // TLS version. SSL 2 and SSL 3 are never offered: 20, 30 and any other
    // value leave the setting unchanged.
    void SetSSL(int sslVersion);
    void SetUserAgent(const QString& userAgent);
    // Custom Content-Type of later requests (multipart posts keep their own).
    void SetContentType(const QString& contentType);
    // Seconds for the whole exchange of later requests (0: the default).
    void SetDeadline(int seconds) { DeadlineSeconds = seconds; }
    // Largest answer body of later requests in bytes, after decoding (0: the default).
    void SetMaxResponseBytes(qint64 bytes) { MaxResponseBytes = bytes; }
    // Every request of every client ends (fails) from now on while set.
    static void AbortAllRequests(bool abort = true);

    void ClearCookies();
    // Forgets every cookie of that name (whatever its address).
    void RemoveCookie(const QString& name);
    // Stores "name=value" for url. The text is split at every comma outside
    // double quotes and each piece is taken like a Set-Cookie value received
    // from url, so a value holding a comma gives several cookies.
    void AddCookie(const QString& url, const QString& name, const QString& value);
    const QList<THTTPCookie>& Cookies() const { return CookieStore; }
    // The Cookie header value for a request to url (empty when none match).
    QString CookieHeaderFor(const QString& url) const;

    QString Get(const QString& url);
    bool GetStream(const QString& url, QIODevice* responseStream);
    QString Post(const QString& url, const QStringList& postData);
    bool Post(const QString& url, const QStringList& postData, QIODevice* responseStream);
    QString PostFile(const QString& url, const QString& fileName);
    QString PostStream(const QString& url, QIODevice* requestStream);
    bool PostStream(const QString& url, QIODevice* requestStream, QIODevice* responseStream);
    // multipart/form-data: the field lines become text parts, then the file
    // lines file parts (name=path); nameless lines are named "__%d" counting
    // the lines of both lists from 1.
    bool PostMultipart(const QString& url, const QStringList& fieldList, const QStringList& fileList,
                       QIODevice* responseStream);

    // Every line whose name (text before the first "=") is empty becomes
    // "__<n>=<line>" with its 1-based number counted from firstNumber.
    static QStringList NameFormFields(const QStringList& lines, int firstNumber = 1);
    // The application/x-www-form-urlencoded body of the (already named) lines.
    static QByteArray FormUrlEncode(const QStringList& lines);

    // Receive progress: (ProgressObject, -length) announces the total, then
    // (ProgressObject, received), and (ProgressObject, 0) once received equals
    // length. Called on the requesting thread; only when both are set.
    QObject* ProgressObject = nullptr;
    std::function<void(QObject*, qint64)> OnProgressProc;

    struct Request; // internal request description

private:
    bool Perform(Request& request);
    void StoreSetCookie(const QString& url, const QString& setCookie);
    void ReportProgress(qint64 total, qint64 received);
    QString BodyText() const;

    void* Curl = nullptr;
    long SSLVersion = 0; // 0: libcurl's default set
    QString UserAgent;
    QString ContentType;
    QList<THTTPCookie> CookieStore;
    QString ErrorMsg;

    bool HasResponse = false;
    bool FailedInTLS = false;
    int ResponseCode = 0;
    QList<QPair<QString, QString>> ResponseHeaders;
    QByteArray ResponseBody;
    qint64 LastProgress = -1;
    int DeadlineSeconds = 0;
    qint64 MaxResponseBytes = 0;

    friend struct THTTPNetClientCallbacks;
};
