#pragma once
// TPortalServer: the reference portal. Serves the transfer endpoint (connectivity
// check, enrolment, import download, queue and file upload, geocoding jobs and
// results) over HTTP or HTTPS, keeps its state in DATA/portal.sdb (TPortalState),
// builds each device's import database from a scenario, logs every request in one
// line and has fault switches per exchange. Runs in-process (tests) or behind the
// `tamber-portal serve` command.
#include "portal/importcache.h"
#include "portal/portalfaults.h"
#include "portal/portalstate.h"
#include "portal/scenario.h"
#include "portal/transferrequest.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

struct TPortalOptions {
    QString DataDir;     // state database, received exports and files, built imports, portal.log
    // Empty: the state in DataDir/portal.sdb (SQLite). A postgresql:// URL: in that
    // database, which several portal processes may share (with one DataDir for all).
    QString Database;
    QString ScenarioDir; // the scenario every import is built from
    QString Host = QStringLiteral("127.0.0.1");
    int Port = 0; // 0: any free port
    bool Https = false;
    QString CertFile, KeyFile; // PEM files for HTTPS
    QString BasePath = QStringLiteral("/tools/webtools.dll");
    QString PublicUrl;        // SysData 8 base; default scheme://host:port + BasePath
    bool AutoApprove = false; // approve every enrolling device at once (a demo switch)
    bool LogToStderr = true;
    bool Force = false; // serve a scenario with lint errors (with a warning)
    // Everything a client sends for one request must arrive within this time; a
    // new connection's TLS handshake and each request's first line much sooner.
    int RequestDeadlineMs = 120000;
    int FirstLineDeadlineMs = 10000;
    // Connections served at once (a thread each, started as connections come).
    int WorkerThreads = 2048;
    // The body a transfer POST may announce: from a known, approved device, and
    // from anyone else (an enrolment is a multipart body without parts).
    qint64 MaxUploadBytes = 512LL * 1024 * 1024;
    qint64 MaxStrangerBodyBytes = 64 * 1024;
    int LogRingLines = 2000; // recent log lines kept in memory (logLines())
    TUploadLimits Upload;
};

class TPortalServer {
public:
    explicit TPortalServer(TPortalOptions options);
    ~TPortalServer();
    TPortalServer(const TPortalServer&) = delete;
    TPortalServer& operator=(const TPortalServer&) = delete;

    // Opens the state, loads the scenario, binds and starts serving on a thread.
    bool start(QString* error = nullptr);
    void stop();
    bool running() const { return Running; }
    int port() const { return BoundPort; }
    QString baseUrl() const;     // "https://127.0.0.1:PORT/" (the client's PlatformURL)
    QString webToolsUrl() const; // the transfer endpoint (SysData 8)
    QString geocoderUrl() const; // the Nominatim-compatible geocoder ("…/geocoder")

    // Fault switches (thread-safe; take effect with the next request).
    void setFault(TPortalExchange exchange, const TPortalFault& fault);
    void clearFault(TPortalExchange exchange);
    void clearFaults();
    TPortalFault fault(TPortalExchange exchange) const;
    void setAutoApprove(bool on) { AutoApprove = on; }

    TPortalState& state() { return State; }
    const TPortalOptions& options() const { return Options; }
    QStringList logLines() const; // the most recent log lines (LogRingLines), oldest first
    // The scenario as last loaded successfully.
    TScenario scenario() const;

private:
    struct TRequestInfo {
        QString Exchange;
        QMap<QString, QString> Cookies;
        QMap<QString, QString> CookiesForLog; // as received, escaped for the log
        QStringList BadCookies;
        QString Parts;
        QString Note;
        QString Fault;
    };
    void installRoutes();
    TPortalFault takeFault(TPortalExchange exchange);
    void log(const QString& line);
    struct TAnswer {
        int Status = 200;
        QByteArray Body;
        std::string ContentType = "text/plain; charset=utf-8";
    };
    // Decodes the cookies (400 when one is no compressed hex), applies the fault
    // switches of the exchange around work(), sends the answer and logs one line.
    void runExchange(TPortalExchange exchange, const httplib::Request& req, httplib::Response& res,
                     const std::function<void(TRequestInfo&, TAnswer&, const TPortalFault&)>& work,
                     const QString& parts = {});
    bool loadScenario(QString* error);
    // Loads the scenario again when a file of its folder changed since the last
    // load (or the last failed attempt).
    void refreshScenario();

    void handleCheck(const httplib::Request& req, httplib::Response& res);
    void handleTransferGet(const httplib::Request& req, httplib::Response& res);
    using TPart = TTransferPart;
    // What a transfer POST may send, decided from its headers (cookies, announced
    // length) before a byte of its body is read.
    struct TPostAdmission {
        bool Refuse = false;
        TPortalExchange Exchange = TPortalExchange::Upload;
        int Status = 0;
        QByteArray Body;
        QString Note;
        qint64 MaxBytes = 0; // the body may not be longer
    };
    TPostAdmission admitTransferPost(const httplib::Request& req);
    // Answers a refused POST without reading its body (the connection then closes).
    void refuseTransferPost(const TPostAdmission& admission, const httplib::Request& req, httplib::Response& res);
    void handleTransferPost(const httplib::Request& req, httplib::Response& res, const QVector<TPart>& parts);
    void handleGeocodingGet(const httplib::Request& req, httplib::Response& res);
    void handleGeocodingPost(const httplib::Request& req, httplib::Response& res);
    void handleStatusPage(const httplib::Request& req, httplib::Response& res);
    void handleFile(const httplib::Request& req, httplib::Response& res);
    // Web pages of the scenario's "web" folder (portalserver_pages.cpp).
    void installPageRoutes();
    void handlePage(const httplib::Request& req, httplib::Response& res);
    // reused: set when the import came from the cache.
    QByteArray buildImport(const TPortalDevice& device, bool forOtherDevice, QString* error, bool* reused = nullptr);
    QString statusPageHtml(int page); // page: of the device list, from 1
    // portalserver_geocoder.cpp: the geocoder's routes and the status page's plot.
    void installGeocoderRoutes(httplib::Server& s);
    QString geocodingStatusHtml(TPortalDb& db, const TScenario& sc);

    TPortalOptions Options;
    TPortalState State;
    std::unique_ptr<httplib::Server> Server;
    std::thread Thread;
    std::atomic<bool> Running{false};
    std::atomic<bool> ListenEnded{false};
    std::atomic<bool> AutoApprove{false};
    int BoundPort = 0;

    mutable std::mutex FaultMutex;
    std::array<TPortalFault, static_cast<size_t>(TPortalExchange::Count)> Faults{};

    mutable std::mutex LogMutex;
    QStringList LogLines;

    mutable std::mutex ScenarioMutex;
    TScenario Scenario;
    QStringList ScenarioWarnings; // lint problems of a scenario served with Force
    QByteArray ScenarioPrint;     // the folder's files (names, sizes, times) at the last load
    QByteArray FailedPrint;       // ... at the last load that failed
    std::atomic<quint64> ScenarioGeneration{0};
    static constexpr qint64 kScenarioCheckMs = 1000;
    std::atomic<qint64> ScenarioChecked{0}; // when the folder was last looked at (ms since the epoch)
    std::mutex BuildMutex; // one base built at a time
    std::atomic<int> BuildCounter{0};
    TImportCache Imports;
    std::mutex HandedMutex;
    QSet<QPair<qint64, quint64>> HandedRecorded; // (device, scenario generation) recorded in HandedOrder
};
