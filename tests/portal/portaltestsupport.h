#pragma once
// Helpers of the portal tests: a CA and server certificate made for the test
// run, a libcurl client that speaks the portal protocol, and small builders of
// export databases as a device sends them.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// A plain TCP connection that never sends a byte (no TLS handshake either).
class TSilentSocket {
public:
    TSilentSocket() = default;
    ~TSilentSocket();
    TSilentSocket(const TSilentSocket&) = delete;
    TSilentSocket& operator=(const TSilentSocket&) = delete;
    bool Connect(int port);
    // Whether the server has closed the connection within waitMs.
    bool ClosedByServer(int waitMs);

private:
    int Fd = -1;
};

struct TTestTls {
    QString CaFile, CertFile, KeyFile;
};
// Generates a CA and a certificate for 127.0.0.1/localhost signed by it (openssl CLI).
bool MakeTestTls(const QString& dir, TTestTls& out, QString* error);

struct TCurlAnswer {
    int Code = 0;    // CURLcode
    long Status = 0; // HTTP status, 0 without an answer
    QByteArray Body;
};

struct TCurlRequest {
    QString Url;
    QString Method = QStringLiteral("GET");
    QMap<QString, QString> Cookies;    // plain texts, sent compressed-hex
    QMap<QString, QString> RawCookies; // sent as they are
    bool Multipart = false;            // POST multipart/form-data
    QByteArray FileContent;            // with Multipart: one file part "__1"
    QString FileName;
    QByteArray FormBody; // POST application/x-www-form-urlencoded
    long TimeoutMs = 0;  // 0: 60 s, so that no test waits for ever
};

TCurlAnswer CurlSend(const TCurlRequest& request, const QString& caFile);

// One MExport row of a test export.
struct TTestRow {
    qint64 Id = 0;
    qint64 MOrder = 0;
    int DType = 0;
    QString Value1, Value2;
    QString Status = QStringLiteral("1");
    QString Created = QStringLiteral("2024-05-06 10:11:12");
};
// An export database (SysData + MExport) with the rows; blob filled into the
// first row when not empty. Returns the file's bytes (uncompressed).
QByteArray MakeExportDb(const QString& dir, const QVector<TTestRow>& rows, qint64 mdevice, const QByteArray& blob = {});

// A zlib stream of inflatedSize zero bytes, made in small steps (the test never
// holds the inflated bytes).
QByteArray ZlibBomb(qint64 inflatedSize);

// An export database whose tables are made by the given SQL script, as an
// uploader who controls the file would write it. Returns the file's bytes.
QByteArray MakeHostileDb(const QString& dir, const QString& script);

// A TLS client that sends its request as slowly as it likes (blocking OpenSSL
// calls on a plain socket; every wait bounded).
class TSlowTlsClient {
public:
    TSlowTlsClient() = default;
    ~TSlowTlsClient();
    TSlowTlsClient(const TSlowTlsClient&) = delete;
    TSlowTlsClient& operator=(const TSlowTlsClient&) = delete;
    bool Connect(int port, const QString& caFile, QString* error);
    bool Send(const QByteArray& bytes); // false once the server has closed the connection
    // Whether the server ends the connection (closes it or answers and closes)
    // within waitMs.
    bool ClosedByServer(int waitMs);
    // What the server sent before it closed (read by ClosedByServer).
    const QByteArray& Answer() const { return Received; }

private:
    QByteArray Received;
    int Fd = -1;
    struct ssl_ctx_st* Ctx = nullptr;
    struct ssl_st* Ssl = nullptr;
};
