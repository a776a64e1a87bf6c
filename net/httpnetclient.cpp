/*
 * Runs HTTP requests over one libcurl handle per client object. The Get and Post methods fill a
 * Request and hand it to Perform, which makes one libcurl transfer per hop and follows redirects
 * itself, so that cookies are chosen anew for each address. During a transfer the static callbacks
 * collect headers, then pass body data to memory or to the caller's stream, enforce the size cap
 * and report progress. Response state is reset when Perform starts, while cookies, user agent and
 * content type stay for later requests. The abort flag is shared by all clients of the process.
 */
#include "net/httpnetclient.h"

#include "common/zlib.h"
#include "net/tlstrust.h"
#include "common/settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <atomic>
#include <curl/curl.h>

namespace {

constexpr long kDefaultTimeoutSeconds = 60;

// Seconds without progress before a request fails: TAMBER_HTTP_TIMEOUT, else 60.
long TimeoutSeconds() {
    // The setting is read once, at the first call; a later change has no effect in the running
    // process. Text that is no number and values outside 1 to 3600 fall back, so "0", "5000" and
    // "abc" all give 60.
    static const long seconds = [] {
        bool ok = false;
        const long v = TamberSetting("TAMBER_HTTP_TIMEOUT").toLong(&ok);
        return ok && v > 0 && v <= 3600 ? v : kDefaultTimeoutSeconds;
    }();
    return seconds;
}
constexpr int kMaxRedirects = 5;

// Seconds for a whole exchange: TAMBER_HTTP_DEADLINE, else 30 minutes.
long DefaultDeadlineSeconds() {
    // Read once like the timeout; values outside 1 to 86400 give 1800.
    static const long seconds = [] {
        bool ok = false;
        const long v = TamberSetting("TAMBER_HTTP_DEADLINE").toLong(&ok);
        return ok && v > 0 && v <= 86400 ? v : 1800L;
    }();
    return seconds;
}

constexpr qint64 kMaxTextBytes = qint64(64) << 20;    // an answer kept in memory
// 4 << 30 is 4294967296, more than a 32-bit int holds, so the cast has to come before the shift.
constexpr qint64 kMaxStreamBytes = qint64(4) << 30;   // an answer written to a stream

// Atomic because one thread may set it while libcurl callbacks in other threads read it.
std::atomic_bool& AbortFlag() {
    static std::atomic_bool flag{false};
    return flag;
}

// libcurl's minimum and maximum version constants are separate enums.
long TLSRange(long minimum, long maximum) {
    // libcurl keeps the minimum in the low 16 bits and the maximum in the high 16 bits, so OR
    // joins them without overlap.
    return minimum | maximum;
}

// Failures of the TLS layer: handshake, certificate chain, host name, pinning.
bool IsTLSFailure(CURLcode rc) {
    switch (rc) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// Other 3xx codes, such as 304, are handed to the caller as final answers.
bool IsRedirectCode(long code) {
    return code == 301 || code == 302 || code == 303 || code == 307 || code == 308;
}

// Request path of a URL for cookie matching ("/" when empty).
QString UrlPath(const QUrl& url) {
    QString path = url.path(QUrl::FullyEncoded);
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The default cookie path of a request path: its directory.
QString DefaultCookiePath(const QString& requestPath) {
    // "/a/b" and "/a/" both give "/a"; "/a" gives "/", as its only slash is the first character.
    if (!requestPath.startsWith(QLatin1Char('/')))
        return QStringLiteral("/");
    const qsizetype slash = requestPath.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : requestPath.left(slash);
}

// A match has to end at a path boundary: cookie path "/tools" covers "/tools" and "/tools/x" but
// not "/toolsbox". The at() call stays in range because equal paths have returned already, so the
// request path is longer here.
bool PathMatches(const QString& requestPath, const QString& cookiePath) {
    if (requestPath == cookiePath)
        return true;
    if (!requestPath.startsWith(cookiePath))
        return false;
    return cookiePath.endsWith(QLatin1Char('/')) || requestPath.at(cookiePath.size()) == QLatin1Char('/');
}

// The dot in the suffix test keeps the match on whole labels: domain "b.c" covers "a.b.c" but not
// "ab.c". HostOnly is cleared in StoreSetCookie once a Domain attribute is accepted.
bool DomainMatches(const QString& host, const THTTPCookie& cookie) {
    if (cookie.HostOnly)
        return host == cookie.Domain;
    return host == cookie.Domain || host.endsWith(QLatin1Char('.') + cookie.Domain);
}

// Splits at commas that are not inside double quotes.
QStringList SplitOutsideQuotes(const QString& text) {
    // Quotes stay in the pieces, so a=1,b="x,y" gives a=1 and b="x,y". After an unclosed quote the
    // rest is one piece, and an empty text gives one empty piece.
    QStringList pieces;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(',') && !quoted) {
            pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    pieces.append(current);
    return pieces;
}

// These texts end up in request header lines, where a line break would begin another header.
QString StripLineBreaks(QString text) {
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

// Chooses the decoder by the charset parameter of the Content-Type, quoted or not and in either
// case. A missing charset counts as UTF-8.
QString DecodeBody(const QByteArray& body, const QString& contentType) {
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = charsetRe.match(contentType);
    const QString charset = m.hasMatch() ? m.captured(1).toLower() : QString();
    if (charset.isEmpty() || charset == QLatin1String("utf-8") || charset == QLatin1String("utf8"))
        return QString::fromUtf8(body);
    if (charset == QLatin1String("windows-1252") || charset == QLatin1String("cp1252"))
        return DecodeWindows1252(body);
    if (charset == QLatin1String("iso-8859-1") || charset == QLatin1String("latin1") ||
        charset == QLatin1String("us-ascii"))
        return QString::fromLatin1(body);
    // Handles the names not treated above; one that Qt doesn't know falls back to UTF-8 instead of
    // failing the request.
    QStringDecoder decoder(charset.toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromUtf8(body);
    return decoder.decode(body);
}

// Goes by the file name extension only, so the file's content is not read here.
QString MimeTypeForFile(const QString& fileName) {
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return type.isValid() ? type.name() : QStringLiteral("application/octet-stream");
}

} // namespace

// One request as the public methods describe it, kept on their stack while Perform runs. Mime is
// owned and freed here, so pass a Request by reference: a copy would free the same form twice.
// Sink belongs to the caller. Body has to stay unchanged during the transfer, because libcurl
// reads it in place.
struct THTTPNetClient::Request {
    QString Url;
    bool IsPost = false;
    QByteArray Body;         // form, file and stream posts
    QString BodyContentType; // used when no custom content type is set
    curl_mime* Mime = nullptr;
    QIODevice* Sink = nullptr; // response stream, when given
    bool KeepBody = true;      // keep the body for the text result

    ~Request() {
        if (Mime)
            curl_mime_free(Mime);
    }
};

// Per-hop state shared with libcurl's callbacks.
struct THTTPNetClientCallbacks {
    THTTPNetClient* Client = nullptr;
    THTTPNetClient::Request* Req = nullptr;
    bool HeadersDone = false;
    bool Discard = false; // the body of a redirect answer is not kept
    bool SinkFailed = false;
    bool TooLarge = false;
    qint64 Received = 0;  // body bytes of this answer, decoded
    qint64 MaxBytes = 0;  // the cap on them
    // Status of the response being read. OnHeader needs it at the end of the headers, before
    // libcurl's final code is fetched.
    long Code = 0;

    // libcurl calls this once per header line, including the blank one that ends a block; trimming
    // makes that line empty. A status line starts a new list, other lines add to it, and the blank
    // line decides what happens to the body. Returning anything but len would make the transfer
    // fail.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<THTTPNetClientCallbacks*>(user);
        const size_t len = size * count;
        const QString line = QString::fromLatin1(data, static_cast<qsizetype>(len)).trimmed();
        if (line.startsWith(QLatin1String("HTTP/"))) {
            // A new response begins (also after an interim 1xx answer).
            self->Client->ResponseHeaders.clear();
            self->HeadersDone = false;
            // The second word is the code: "HTTP/1.1 302 Found" gives 302.
            self->Code = line.section(QLatin1Char(' '), 1, 1).toLong();
        } else if (line.isEmpty()) {
            self->HeadersDone = self->Code >= 200;
            bool hasLocation = false;
            for (const auto& h : self->Client->ResponseHeaders)
                hasLocation |= h.first.compare(QLatin1String("Location"), Qt::CaseInsensitive) == 0;
            // Without a Location there is nothing to follow, so a redirect code alone is a final
            // answer and its body is kept. Perform makes the same distinction after the transfer.
            self->Discard = IsRedirectCode(self->Code) && hasLocation;
        } else {
            // Repeated headers stay separate entries, which Perform needs to store each Set-Cookie
            // by itself. Lines with no colon, or with nothing before it, are dropped.
            const qsizetype colon = line.indexOf(QLatin1Char(':'));
            if (colon > 0)
                self->Client->ResponseHeaders.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return len;
    }

    // The size is checked before anything is stored, so the block that crosses the cap is not
    // written. With a cap of 100 and 60 bytes received, a block of 50 makes 110 and is refused,
    // but the first 60 are already in the stream. The flags tell Perform which of the two causes
    // stopped the transfer.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<THTTPNetClientCallbacks*>(user);
        const size_t len = size * count;
        if (self->Discard)
            return len;
        self->Received += qint64(len);
        if (self->Received > self->MaxBytes) {
            self->TooLarge = true;
            return 0; // aborts the transfer
        }
        // Memory and stream are independent: with KeepBody false and no Sink the body is counted
        // and dropped.
        if (self->Req->KeepBody)
            self->Client->ResponseBody.append(data, static_cast<qsizetype>(len));
        if (self->Req->Sink && self->Req->Sink->write(data, static_cast<qint64>(len)) != static_cast<qint64>(len)) {
            self->SinkFailed = true;
            return 0; // aborts the transfer with a write error
        }
        return len;
    }

    // libcurl also calls this while no data moves, so the abort flag ends a stalled transfer too.
    // Comparing with LastProgress avoids reporting the same count twice, and bodies of followed
    // redirects are not reported.
    static int OnProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
        auto* self = static_cast<THTTPNetClientCallbacks*>(user);
        if (AbortFlag().load())
            return 1; // the program is ending: the transfer ends now
        if (!self->Discard && dlnow > 0 && dlnow != self->Client->LastProgress) {
            self->Client->LastProgress = dlnow;
            self->Client->ReportProgress(dltotal, dlnow);
        }
        return 0; // never aborts
    }
};

// Acts on all clients at once: running transfers end at their next progress call, and Perform
// refuses new hops. The flag stays set until this is called with false.
void THTTPNetClient::AbortAllRequests(bool abort) {
    AbortFlag() = abort;
}

// The global initialisation has to precede the first handle. A handle that could not be created is
// not reported here; Perform and PostMultipart check for it and set ErrorMsg.
THTTPNetClient::THTTPNetClient() {
    EnsureCurlGlobalInit();
    Curl = curl_easy_init();
}

THTTPNetClient::~THTTPNetClient() {
    OnProgressProc = nullptr;
    if (Curl)
        curl_easy_cleanup(static_cast<CURL*>(Curl));
}

// HasResponse is set only when an exchange has completed, so a transfer that broke off after its
// status line still gives 0.
int THTTPNetClient::GetResponseCode() const {
    return HasResponse ? ResponseCode : 0;
}

// Values of a repeated header are joined: two lines with "a" and "b" give "a, b". Set-Cookie
// values may hold commas themselves, so Perform reads those from ResponseHeaders one by one.
QString THTTPNetClient::GetResponseHeader(const QString& name) const {
    if (!HasResponse)
        return {};
    QStringList values;
    for (const auto& h : ResponseHeaders)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            values.append(h.second);
    return values.join(QLatin1String(", "));
}

// Codes 10 to 13 allow exactly one TLS version; 15 means 1.2 and up, 23 means 1.0 and up. Other
// codes leave the earlier choice in place. While SSLVersion is 0, Perform doesn't set the option.
void THTTPNetClient::SetSSL(int sslVersion) {
    switch (sslVersion) {
    case 10:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_TLSv1_0);
        break;
    case 11:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_1, CURL_SSLVERSION_MAX_TLSv1_1);
        break;
    case 12:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_TLSv1_2);
        break;
    case 13:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_3, CURL_SSLVERSION_MAX_TLSv1_3);
        break;
    case 15:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_2, CURL_SSLVERSION_MAX_DEFAULT);
        break;
    case 23:
        SSLVersion = TLSRange(CURL_SSLVERSION_TLSv1_0, CURL_SSLVERSION_MAX_DEFAULT);
        break;
    default: // SSL 2 and SSL 3 are never offered
        break;
    }
}

void THTTPNetClient::SetUserAgent(const QString& userAgent) {
    UserAgent = StripLineBreaks(userAgent);
}

// Stays in force for later requests and takes precedence over the type that each Post method
// supplies; an empty text restores those. Multipart posts don't use it.
void THTTPNetClient::SetContentType(const QString& contentType) {
    ContentType = StripLineBreaks(contentType);
}

void THTTPNetClient::ClearCookies() {
    CookieStore.clear();
}

// Removes the cookie for all domains and paths. The name is compared with case, and cookies
// without a name are not touched.
void THTTPNetClient::RemoveCookie(const QString& name) {
    CookieStore.removeIf([&](const THTTPCookie& c) { return c.HasName && c.Name == name; });
}

// A comma outside quotes starts another cookie: name "A" with value "1,B=2" stores A=1 and B=2. A
// semicolon starts attributes, as in a Set-Cookie header.
void THTTPNetClient::AddCookie(const QString& url, const QString& name, const QString& value) {
    // The two-argument arg() replaces both places in one pass, so a "%2" inside the name is left
    // as it is.
    const QString text = QStringLiteral("%1=%2").arg(name, value);
    for (const QString& piece : SplitOutsideQuotes(text))
        StoreSetCookie(url, piece);
}

// Parses one cookie, from the portal or from AddCookie: the text before the first semicolon is the
// pair, the rest are attributes. The host and directory of url are the defaults for domain and
// path. Attributes other than Domain, Path, Secure and Max-Age are passed over. An empty pair or a
// foreign domain leaves the store unchanged.
void THTTPNetClient::StoreSetCookie(const QString& url, const QString& setCookie) {
    const QUrl u(url);
    const QString host = u.host().toLower();
    QStringList parts = StripLineBreaks(setCookie).split(QLatin1Char(';'));
    const QString pair = parts.takeFirst().trimmed();
    THTTPCookie cookie;
    const qsizetype eq = pair.indexOf(QLatin1Char('='));
    // "abc" and "=abc" both become a cookie without a name and with the value "abc", later sent as
    // the bare value.
    if (eq < 0) {
        cookie.HasName = false;
        cookie.Value = pair;
    } else {
        cookie.Name = pair.left(eq).trimmed();
        cookie.Value = pair.mid(eq + 1).trimmed();
        cookie.HasName = !cookie.Name.isEmpty();
    }
    if (!cookie.HasName && cookie.Value.isEmpty())
        return;
    cookie.Domain = host;
    cookie.Path = DefaultCookiePath(UrlPath(u));
    bool expired = false;
    for (const QString& attr : parts) {
        const QString key = attr.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString val = attr.section(QLatin1Char('='), 1).trimmed();
        if (key == QLatin1String("domain") && !val.isEmpty()) {
            QString domain = val.toLower();
            if (domain.startsWith(QLatin1Char('.')))
                domain.remove(0, 1);
            if (host != domain && !host.endsWith(QLatin1Char('.') + domain))
                return; // a domain the answering host does not belong to
            cookie.Domain = domain;
            cookie.HostOnly = false;
        } else if (key == QLatin1String("path") && val.startsWith(QLatin1Char('/'))) {
            cookie.Path = val;
        } else if (key == QLatin1String("secure")) {
            cookie.Secure = true;
        } else if (key == QLatin1String("max-age")) {
            bool ok = false;
            // The conversion has to run before ok is tested. "0" and "-1" expire the cookie; "abc"
            // converts to 0 but leaves ok false, so the attribute is ignored.
            expired = val.toLongLong(&ok) <= 0 && ok;
        }
    }
    // A cookie is identified by name, domain and path, and the new one replaces its equal. Removal
    // comes before the expiry test, so an expired cookie deletes the stored one. Walking backwards
    // keeps the remaining indexes valid after removeAt.
    for (qsizetype i = CookieStore.size() - 1; i >= 0; --i) {
        const THTTPCookie& c = CookieStore.at(i);
        if (c.HasName == cookie.HasName && c.Name == cookie.Name && c.Domain == cookie.Domain && c.Path == cookie.Path)
            CookieStore.removeAt(i);
    }
    if (!expired)
        CookieStore.append(cookie);
}

// Called for each hop with that hop's address. Pairs keep the order of storing, as in "A=1; B=2",
// and one name stored for two matching paths is sent twice. An address without a host gets no
// cookies.
QString THTTPNetClient::CookieHeaderFor(const QString& url) const {
    const QUrl u(url);
    const QString host = u.host().toLower();
    const QString path = UrlPath(u);
    const bool https = u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    QStringList pairs;
    for (const THTTPCookie& c : CookieStore) {
        if (host.isEmpty() || !DomainMatches(host, c) || !PathMatches(path, c.Path) || (c.Secure && !https))
            continue;
        pairs.append(c.HasName ? c.Name + QLatin1Char('=') + c.Value : c.Value);
    }
    return pairs.join(QLatin1String("; "));
}

// Unnamed lines get their position as name, and named lines count too: "a", "x=1", "b" from 1 give
// "__1=a", "x=1", "__3=b". A line starting with "=" counts as unnamed. The text before the first
// "=" is taken as the name, so a value that contains "=" needs a name from the caller.
QStringList THTTPNetClient::NameFormFields(const QStringList& lines, int firstNumber) {
    QStringList named;
    named.reserve(lines.size());
    int number = firstNumber;
    for (const QString& line : lines) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            named.append(QStringLiteral("__%1=%2").arg(number).arg(line));
        else
            named.append(line);
        ++number;
    }
    return named;
}

QByteArray THTTPNetClient::FormUrlEncode(const QStringList& lines) {
    auto encode = [](const QString& text) {
        // Spaces are left out of the percent encoding and then become "+". A real plus sign is
        // "%2B" by then, so the two stay distinct: "a b+c" gives "a+b%2Bc".
        QByteArray bytes = text.toUtf8().toPercentEncoding(" ");
        bytes.replace(' ', '+');
        return bytes;
    };
    QByteArray body;
    for (const QString& line : lines) {
        // Only the first "=" separates; later ones belong to the value, so "k=a=b" gives
        // "k=a%3Db".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!body.isEmpty())
            body.append('&');
        if (eq < 0) {
            body.append(encode(line));
        } else {
            body.append(encode(line.left(eq)));
            body.append('=');
            body.append(encode(line.mid(eq + 1)));
        }
    }
    return body;
}

// One callback number carries three meanings: negative is the total, positive the bytes received,
// 0 the end. At 400 of 1000 bytes it gets -1000 and 400; at the end -1000, 1000 and 0. With an
// unknown total only the received count comes. The callback runs inside the libcurl transfer, so
// it must not start another request on this client.
void THTTPNetClient::ReportProgress(qint64 total, qint64 received) {
    if (!OnProgressProc || !ProgressObject)
        return;
    if (total > 0)
        OnProgressProc(ProgressObject, -total);
    OnProgressProc(ProgressObject, received);
    if (total > 0 && received == total)
        OnProgressProc(ProgressObject, 0);
}

// Useful only after Perform gave true, since the Content-Type is not available without a response.
QString THTTPNetClient::BodyText() const {
    return DecodeBody(ResponseBody, GetResponseHeader(QStringLiteral("Content-Type")));
}

// True means a complete HTTP answer arrived, whatever its status: a 404 or 500 also gives true,
// and callers have to look at GetResponseCode. False means there is no final answer, and ErrorMsg
// holds the reason.
bool THTTPNetClient::Perform(Request& request) {
    HasResponse = false;
    FailedInTLS = false;
    ResponseCode = 0;
    ResponseHeaders.clear();
    ResponseBody.clear();
    LastProgress = -1;
    auto* curl = static_cast<CURL*>(Curl);
    if (!curl) {
        ErrorMsg = QStringLiteral("The HTTP client could not be initialised");
        return false;
    }

    QString url = request.Url;
    QElapsedTimer exchange; // the deadline covers every hop
    exchange.start();
    const qint64 deadlineMs = qint64(DeadlineSeconds > 0 ? DeadlineSeconds : DefaultDeadlineSeconds()) * 1000;
    const bool startedHttps = QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A copy, because a redirect may turn the POST into a GET while the request itself stays as
    // given.
    bool isPost = request.IsPost;
    for (int hop = 0;; ++hop) {
        const QUrl u(url);
        const QString scheme = u.scheme().toLower();
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
            ErrorMsg =
                QStringLiteral("Unsupported protocol in URL \"%1\"").arg(u.toDisplayString(QUrl::RemoveUserInfo));
            return false;
        }
        if (startedHttps && scheme == QLatin1String("http")) {
            ErrorMsg = QStringLiteral("A redirect from HTTPS to HTTP was refused");
            return false;
        }

        // The options of the previous hop point to its errorBuffer and cb, which no longer exist,
        // so everything is set again below. The reset keeps open connections, which the next hop
        // can reuse.
        curl_easy_reset(curl);
        char errorBuffer[CURL_ERROR_SIZE] = {};
        THTTPNetClientCallbacks cb;
        cb.Client = this;
        cb.Req = &request;
        // A positive MaxResponseBytes takes precedence; otherwise the cap is 4 GiB with a stream
        // and 64 MiB without. It counts for each hop separately, as cb is new each time.
        cb.MaxBytes = MaxResponseBytes > 0 ? MaxResponseBytes : (request.Sink ? kMaxStreamBytes : kMaxTextBytes);
        if (AbortFlag().load()) {
            ErrorMsg = QStringLiteral("The request was not made: the program is ending");
            return false;
        }
        // Each hop gets what the earlier ones left: with 1800 seconds and 20 used, the next may
        // take 1780. Zero has to be caught here, because libcurl takes a timeout of 0 as no limit.
        const qint64 leftMs = deadlineMs - exchange.elapsed();
        if (leftMs <= 0) {
            ErrorMsg = QStringLiteral("The exchange took longer than its deadline");
            return false;
        }
        ResponseHeaders.clear();
        ResponseBody.clear();

        const QByteArray urlBytes = u.toEncoded();
        curl_easy_setopt(curl, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
        // Keeps libcurl from using signals for its timeouts, which would not work with requests in
        // several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L); // followed here, with the cookies of each hop
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, TimeoutSeconds());
        // Together with the next option this fails a transfer that stays below 1 byte per second
        // for the whole timeout. A slow one that still moves may go on until the deadline.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, TimeoutSeconds());
        curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(leftMs));
        // Has to follow the reset, which would clear its settings, and is repeated for each hop.
        // The version chosen with SetSSL is applied after it and so has the last word.
        ApplyTLSTrust(curl);
        if (SSLVersion != 0)
            curl_easy_setopt(curl, CURLOPT_SSLVERSION, SSLVersion);
        const QByteArray agent = UserAgent.toUtf8();
        if (!agent.isEmpty())
            curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
        // libcurl unpacks such answers before OnWrite, so the cap and the stored body refer to
        // unpacked data.
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &THTTPNetClientCallbacks::OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &cb);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &THTTPNetClientCallbacks::OnWrite);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &cb);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &THTTPNetClientCallbacks::OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &cb);
        // Progress calls are off by default; without this line AbortAllRequests could not stop a
        // running transfer.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

        curl_slist* headers = nullptr;
        QList<QByteArray> headerTexts;
        const QString cookies = CookieHeaderFor(url);
        if (!cookies.isEmpty())
            headerTexts.append("Cookie: " + cookies.toUtf8());
        // An empty value removes the header libcurl would add to larger posts, so the body is sent
        // without waiting for a 100 answer.
        headerTexts.append("Expect:");
        if (isPost) {
            // For a form, libcurl writes the Content-Type itself, because it has to name the
            // boundary between the parts.
            if (request.Mime) {
                curl_easy_setopt(curl, CURLOPT_MIMEPOST, request.Mime);
            } else {
                curl_easy_setopt(curl, CURLOPT_POST, 1L);
                // The explicit size lets a body with zero bytes go out whole. libcurl doesn't copy
                // the data, so request.Body must outlive the transfer.
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.Body.size()));
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.Body.constData());
                const QString type = ContentType.isEmpty() ? request.BodyContentType : ContentType;
                headerTexts.append("Content-Type: " + type.toUtf8());
            }
        } else if (!ContentType.isEmpty()) {
            headerTexts.append("Content-Type: " + ContentType.toUtf8());
        }
        for (const QByteArray& h : headerTexts)
            headers = curl_slist_append(headers, h.constData());
        // libcurl keeps only the pointer to the list, so it may be freed only after
        // curl_easy_perform has returned.
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

        const CURLcode rc = curl_easy_perform(curl);
        curl_slist_free_all(headers);
        if (rc != CURLE_OK) {
            FailedInTLS = IsTLSFailure(rc);
            // A full stream and an exceeded cap both reach libcurl as the same write error, so the
            // flags are asked first to give the precise message.
            if (cb.SinkFailed)
                ErrorMsg = QStringLiteral("The response could not be written to the stream");
            else if (cb.TooLarge)
                ErrorMsg = QStringLiteral("The response is larger than %1 bytes").arg(cb.MaxBytes);
            else if (rc == CURLE_ABORTED_BY_CALLBACK && AbortFlag().load())
                ErrorMsg = QStringLiteral("The request was abandoned: the program is ending");
            else
                ErrorMsg = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc)).trimmed();
            ResponseHeaders.clear();
            return false;
        }
        long code = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        // Cookies of redirect answers are stored too, before the next hop builds its Cookie
        // header, so a cookie set along with a redirect already goes with the follow-up request.
        for (const auto& h : ResponseHeaders)
            if (h.first.compare(QLatin1String("Set-Cookie"), Qt::CaseInsensitive) == 0)
                StoreSetCookie(url, h.second);

        // libcurl has resolved a relative Location against the current address. The text belongs
        // to the handle, so it is copied into url before the next hop resets it.
        char* location = nullptr;
        curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (IsRedirectCode(code) && location && *location) {
            // hop counts from 0, so five redirects are followed; a sixth arrives at hop 5 and ends
            // the exchange.
            if (hop >= kMaxRedirects) {
                ErrorMsg = QStringLiteral("Maximum (%1) redirects followed").arg(kMaxRedirects);
                ResponseHeaders.clear();
                return false;
            }
            url = QString::fromUtf8(location);
            // 303 always leads to a GET, 301 and 302 only turn a POST into one; 307 and 308 repeat
            // the method and the body.
            if (code == 303 || ((code == 301 || code == 302) && isPost))
                isPost = false; // the follow-up request is a GET without body
            continue;
        }
        ResponseCode = static_cast<int>(code);
        HasResponse = true;
        return true;
    }
}

// An empty result can mean a failure or an empty body; GetResponseCode is 0 only for the failure.
// The text of an error page is returned like any other.
QString THTTPNetClient::Get(const QString& url) {
    Request r;
    r.Url = url;
    return Perform(r) ? BodyText() : QString();
}

// The body of an error answer goes to the stream as well, and a broken transfer may leave part of
// a body there, so the caller has to check result and status before using the data.
bool THTTPNetClient::GetStream(const QString& url, QIODevice* responseStream) {
    if (!responseStream)
        return false;
    Request r;
    r.Url = url;
    r.Sink = responseStream;
    r.KeepBody = false;
    return Perform(r);
}

QString THTTPNetClient::Post(const QString& url, const QStringList& postData) {
    Request r;
    r.Url = url;
    r.IsPost = true;
    r.Body = FormUrlEncode(NameFormFields(postData));
    r.BodyContentType = QStringLiteral("application/x-www-form-urlencoded");
    return Perform(r) ? BodyText() : QString();
}

// Without a responseStream the body is dropped, and the status still tells the outcome.
bool THTTPNetClient::Post(const QString& url, const QStringList& postData, QIODevice* responseStream) {
    Request r;
    r.Url = url;
    r.IsPost = true;
    r.Body = FormUrlEncode(NameFormFields(postData));
    r.BodyContentType = QStringLiteral("application/x-www-form-urlencoded");
    r.Sink = responseStream;
    r.KeepBody = false;
    return Perform(r);
}

QString THTTPNetClient::PostFile(const QString& url, const QString& fileName) {
    // Cleared before the file is opened, so a failure there doesn't leave the previous answer's
    // status visible.
    HasResponse = false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ErrorMsg = QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString());
        return {};
    }
    Request r;
    r.Url = url;
    r.IsPost = true;
    // The whole file is held in memory during the exchange, unlike the file parts of
    // PostMultipart.
    r.Body = file.readAll();
    r.BodyContentType = QStringLiteral("application/octet-stream");
    return Perform(r) ? BodyText() : QString();
}

// Sends what lies between the stream's current position and its end; the caller has to set the
// position first.
QString THTTPNetClient::PostStream(const QString& url, QIODevice* requestStream) {
    if (!requestStream)
        return {};
    Request r;
    r.Url = url;
    r.IsPost = true;
    r.Body = requestStream->readAll();
    r.BodyContentType = QStringLiteral("application/octet-stream");
    return Perform(r) ? BodyText() : QString();
}

bool THTTPNetClient::PostStream(const QString& url, QIODevice* requestStream, QIODevice* responseStream) {
    if (!requestStream)
        return false;
    Request r;
    r.Url = url;
    r.IsPost = true;
    r.Body = requestStream->readAll();
    r.BodyContentType = QStringLiteral("application/octet-stream");
    r.Sink = responseStream;
    r.KeepBody = false;
    return Perform(r);
}

// Unnamed files continue the numbering of the fields: two fields and one file become "__1", "__2"
// and "__3", and a single file without fields is "__1". Fields are sent before files.
bool THTTPNetClient::PostMultipart(const QString& url, const QStringList& fieldList, const QStringList& fileList,
                                   QIODevice* responseStream) {
    HasResponse = false;
    // The form is created from the handle, so this has to be checked before Perform makes its own
    // check.
    if (!Curl) {
        ErrorMsg = QStringLiteral("The HTTP client could not be initialised");
        return false;
    }
    Request r;
    r.Url = url;
    r.IsPost = true;
    r.Mime = curl_mime_init(static_cast<CURL*>(Curl));
    r.Sink = responseStream;
    r.KeepBody = false;

    const QStringList fields = NameFormFields(fieldList, 1);
    const QStringList files = NameFormFields(fileList, static_cast<int>(fieldList.size()) + 1);
    for (const QString& line : fields) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        curl_mimepart* part = curl_mime_addpart(r.Mime);
        // libcurl copies names and values, so these temporaries may end with their statements.
        // NameFormFields has made sure that each line has a "=" after a name.
        curl_mime_name(part, line.left(eq).toUtf8().constData());
        const QByteArray value = line.mid(eq + 1).toUtf8();
        curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
    }
    for (const QString& line : files) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        const QString path = line.mid(eq + 1);
        const QFileInfo info(path);
        // Checked here to name the file in the message, before anything is sent. The early return
        // leaves the form to the destructor of r.
        if (!info.isFile() || !info.isReadable()) {
            ErrorMsg = QStringLiteral("Cannot open file \"%1\"").arg(path);
            return false;
        }
        curl_mimepart* part = curl_mime_addpart(r.Mime);
        curl_mime_name(part, line.left(eq).toUtf8().constData());
        // Only the path is handed over; libcurl reads the file during Perform, so it must stay in
        // place until then. This call also sets the file name sent to the portal, so
        // curl_mime_filename has to come after it to take effect.
        curl_mime_filedata(part, QFile::encodeName(path).constData());
        curl_mime_filename(part, info.fileName().toUtf8().constData());
        curl_mime_type(part, MimeTypeForFile(path).toUtf8().constData());
    }
    return Perform(r);
}
