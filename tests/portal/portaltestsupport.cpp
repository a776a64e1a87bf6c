#include "portaltestsupport.h"

#include "common/zlib.h"
#include "data/mobiledb.h"
#include "portal/sqlitedb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <cerrno>
#include <curl/curl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Blocks for up to 60 s. A missing program, a timeout and a non-zero exit code all return false,
// with whatever stderr held copied to error, which must not be null.
bool run(const QStringList& args, const QString& dir, QString* error) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *error = QString::fromUtf8(p.readAllStandardError());
        return false;
    }
    return true;
}

// libcurl may call this several times per response, so it appends. Returning a count other than
// size * n would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

} // namespace

// The order matters: the CA must exist before it can sign, and the server request before it can be
// signed. The && chain stops at the first openssl failure. The paths in out are filled in even
// then, so rely on the return value.
bool MakeTestTls(const QString& dir, TTestTls& out, QString* error) {
    QFile ext(QDir(dir).filePath(QStringLiteral("san.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    // Flushes the text to disk before the separate openssl process reads it.
    ext.close();
    const bool ok = run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "2", "-subj", "/CN=Tamber Test CA"},
                        dir, error) &&
                    run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                         "/CN=127.0.0.1"},
                        dir, error) &&
                    run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "server.pem", "-days", "2", "-extfile", "san.ext"},
                        dir, error);
    out.CaFile = QDir(dir).filePath(QStringLiteral("ca.pem"));
    out.CertFile = QDir(dir).filePath(QStringLiteral("server.pem"));
    out.KeyFile = QDir(dir).filePath(QStringLiteral("server.key"));
    return ok;
}

TCurlAnswer CurlSend(const TCurlRequest& r, const QString& caFile) {
    TCurlAnswer a;
    CURL* c = curl_easy_init();
    const QByteArray url = r.Url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    const QByteArray ca = QFile::encodeName(caFile);
    // With an empty caFile, libcurl keeps its default CA store.
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    QStringList cookies;
    // Cookies values are compressed and hex-encoded first, whereas RawCookies values go out
    // verbatim, which lets a test send malformed ones.
    for (auto it = r.Cookies.cbegin(); it != r.Cookies.cend(); ++it)
        cookies << it.key() + QLatin1Char('=') + CompressTextToHex(it.value());
    for (auto it = r.RawCookies.cbegin(); it != r.RawCookies.cend(); ++it)
        cookies << it.key() + QLatin1Char('=') + it.value();
    const QByteArray cookie = cookies.join(QStringLiteral("; ")).toUtf8();
    if (!cookie.isEmpty())
        curl_easy_setopt(c, CURLOPT_COOKIE, cookie.constData());
    curl_mime* mime = nullptr;
    const QByteArray fileName = r.FileName.toUtf8();
    if (r.Multipart) {
        mime = curl_mime_init(c);
        // Tests for null, not empty: an empty but non-null content still sends a file part of zero
        // bytes, and a null one sends a form without parts.
        if (!r.FileContent.isNull()) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "__1");
            curl_mime_filename(part, fileName.constData());
            curl_mime_data(part, r.FileContent.constData(), static_cast<size_t>(r.FileContent.size()));
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else if (r.Method == QLatin1String("POST")) {
        // libcurl keeps only the pointer here, so r.FormBody has to stay unchanged until the
        // transfer ends. The explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.FormBody.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.FormBody.size()));
    }
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.TimeoutMs > 0 ? r.TimeoutMs : 60000L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.Body);
    a.Code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
    // The transfer reads from the mime structure, so it is freed only after curl_easy_perform.
    if (mime)
        curl_mime_free(mime);
    curl_easy_cleanup(c);
    return a;
}

// Creates the schema through TMobileDB, then fills it through TPortalSqlite. The counter gives
// each call its own file, so calls sharing a directory don't collide. A failed CreateExportDB
// yields an empty array.
QByteArray MakeExportDb(const QString& dir, const QVector<TTestRow>& rows, qint64 mdevice, const QByteArray& blob) {
    static int counter = 0;
    const QString path = QDir(dir).filePath(QStringLiteral("export-%1.sdb").arg(++counter));
    {
        TMobileDB db(path);
        if (!db.CreateExportDB())
            return {};
        db.Disconnect();
    }
    {
        TPortalSqlite db;
        db.Open(path, false);
        db.Exec(QStringLiteral("UPDATE SysData SET SysValue=?1 WHERE Id=1"), {QString::number(mdevice)});
        db.Exec(QStringLiteral("UPDATE SysData SET SysValue='51.05,13.73' WHERE Id=114"));
        // An empty Value2 is stored as SQL NULL, not as an empty string.
        for (const TTestRow& t : rows)
            db.Exec(QStringLiteral("INSERT INTO MExport(Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Status,Employee,"
                                   "Device,Created) VALUES(?1,?2,?3,0,0,?4,?5,?6,501,?7,?8)"),
                    {t.Id, t.MOrder, t.DType, t.Value1, t.Value2.isEmpty() ? QVariant() : QVariant(t.Value2), t.Status,
                     mdevice, t.Created});
        // Only the first row receives the blob; a null blob or an empty row list skips this.
        if (!blob.isNull() && !rows.isEmpty())
            db.Exec(QStringLiteral("UPDATE MExport SET BlobData=?1 WHERE Id=?2"), {blob, rows.first().Id});
        // Leaving WAL mode moves pending pages into the main file, the only one read below.
        // Otherwise recent rows could be absent from the returned bytes.
        db.ExecScript(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Deflates zeros in pieces of at most 1 MiB, so memory use stays small however large inflatedSize
// is. For 2.5 MiB the pieces are 1, 1 and 0.5 MiB, and only the last is passed with Z_FINISH. A
// size of 0 still runs once and gives a valid empty stream.
QByteArray ZlibBomb(qint64 inflatedSize) {
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    const QByteArray zeros(1024 * 1024, '\0');
    QByteArray out;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 left = inflatedSize;
    int rc = Z_OK;
    do {
        const qint64 n = std::min<qint64>(left, zeros.size());
        left -= n;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        zs.avail_in = static_cast<uInt>(n);
        const int flush = left > 0 ? Z_NO_FLUSH : Z_FINISH;
        // A completely filled buffer means deflate may hold more output, so it is called again
        // before next_in is reset.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
            zs.avail_out = static_cast<uInt>(buffer.size());
            rc = deflate(&zs, flush);
            out.append(buffer.constData(), buffer.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (left > 0);
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

// Runs the caller's script on a new database and returns the file's bytes, or an empty array if
// opening or the script fails.
QByteArray MakeHostileDb(const QString& dir, const QString& script) {
    static int counter = 0;
    const QString path = QDir(dir).filePath(QStringLiteral("hostile-%1.sdb").arg(++counter));
    {
        TPortalSqlite db;
        if (!db.Open(path) || !db.ExecScript(script))
            return {};
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// SSL_set_fd leaves the descriptor with the caller, so it is closed here separately. The checks
// cover a Connect that stopped partway.
TSlowTlsClient::~TSlowTlsClient() {
    if (Ssl)
        SSL_free(Ssl);
    if (Ctx)
        SSL_CTX_free(Ctx);
    if (Fd >= 0)
        ::close(Fd);
}

// Handles go straight into members, so an early return leaves their release to the destructor. Use
// one object per connection, as a second call would overwrite them.
bool TSlowTlsClient::Connect(int port, const QString& caFile, QString* error) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{10, 0}; // every blocking call below ends within 10 s
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        *error = QStringLiteral("connect: %1").arg(errno);
        return false;
    }
    Ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(Ctx, QFile::encodeName(caFile).constData(), nullptr);
    // Makes the handshake fail unless the server's certificate chains to caFile.
    SSL_CTX_set_verify(Ctx, SSL_VERIFY_PEER, nullptr);
    Ssl = SSL_new(Ctx);
    SSL_set_fd(Ssl, Fd);
    SSL_set1_host(Ssl, "127.0.0.1");
    if (SSL_connect(Ssl) != 1) {
        char text[256];
        ERR_error_string_n(ERR_get_error(), text, sizeof(text));
        *error = QStringLiteral("TLS handshake: %1").arg(QString::fromLatin1(text));
        return false;
    }
    return true;
}

bool TSlowTlsClient::Send(const QByteArray& bytes) {
    return SSL_write(Ssl, bytes.constData(), static_cast<int>(bytes.size())) == bytes.size();
}

bool TSlowTlsClient::ClosedByServer(int waitMs) {
    timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    QElapsedTimer clock;
    clock.start();
    char buffer[4096];
    while (clock.elapsed() < waitMs) {
        const int n = SSL_read(Ssl, buffer, sizeof(buffer));
        if (n > 0) {
            Received.append(buffer, n);
            continue; // an answer (such as 400): read on until the close
        }
        const int e = SSL_get_error(Ssl, n);
        if (e == SSL_ERROR_ZERO_RETURN)
            return true;
        if (e == SSL_ERROR_WANT_READ || (e == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return false; // the wait ended with the connection still open
        return true;      // reset or closed without close_notify
    }
    return false;
}

TSilentSocket::~TSilentSocket() {
    if (Fd >= 0)
        ::close(Fd);
}

bool TSilentSocket::Connect(int port) {
    Fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Fd >= 0 && ::connect(Fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
}

bool TSilentSocket::ClosedByServer(int waitMs) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, waitMs) <= 0)
        return false;
    char byte;
    return ::recv(Fd, &byte, 1, MSG_DONTWAIT) <= 0;
}
