#include "portal/portalserver.h"

#include <csignal>

#include "common/zlib.h"
#include "portal/deadlineserver.h"
#include "portal/importbuilder.h"
#include "portal/transferrequest.h"
#include "portal/logtext.h"
#include "portal/scenariolint.h"

#include <httplib.h>

#include <QDateTime>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <chrono>
#include <cstdio>

namespace {

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The bytes a compressed-hex cookie decodes to, for the log (the value itself is
// read as UTF-8 text, which hides bytes that are not UTF-8).
QString cookieForLog(const QString& hex) {
    // An odd number of digits gets a leading zero, so "ABC" is read as the bytes 0A BC.
    const QByteArray digits = (hex.size() % 2 ? QStringLiteral("0") + hex : hex).toLatin1();
    const auto bytes = DecompressBytes(QByteArray::fromHex(digits));
    return bytes ? LogSafeBytes(*bytes) : QStringLiteral("<undecodable>");
}

// Set when an exchange logged its request itself; the generic logger then stays quiet.
thread_local bool tLogged = false;

} // namespace

// Gives BasePath a leading slash and no trailing one, the form that webToolsUrl and installRoutes
// build on: "tools/x/" becomes "/tools/x". A lone slash is kept.
TPortalServer::TPortalServer(TPortalOptions options) : Options(std::move(options)) {
    AutoApprove = Options.AutoApprove;
    if (!Options.BasePath.startsWith(QLatin1Char('/')))
        Options.BasePath.prepend(QLatin1Char('/'));
    while (Options.BasePath.size() > 1 && Options.BasePath.endsWith(QLatin1Char('/')))
        Options.BasePath.chop(1);
}

// Destroying a std::thread that is still joinable would terminate the process, so the thread has
// to be joined first.
TPortalServer::~TPortalServer() {
    stop();
}

// A wildcard address can be listened on but is no address to connect to, so the loopback address
// is shown in its place. The port is known only after start() has bound it.
QString TPortalServer::baseUrl() const {
    QString host = Options.Host;
    if (host == QLatin1String("0.0.0.0") || host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    return QStringLiteral("%1://%2:%3/").arg(Options.Https ? "https" : "http", host).arg(BoundPort);
}

QString TPortalServer::webToolsUrl() const {
    if (!Options.PublicUrl.isEmpty())
        return Options.PublicUrl;
    // baseUrl() already ends with a slash, so the one at the start of BasePath is dropped.
    return baseUrl() + Options.BasePath.mid(1);
}

namespace {

// Names, sizes and modification times of every file below dir.
QByteArray folderPrint(const QString& dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo fi = it.fileInfo();
        entries << QStringLiteral("%1|%2|%3").arg(fi.filePath()).arg(fi.size()).arg(
                       fi.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return QCryptographicHash::hash(entries.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

void TPortalServer::refreshScenario() {
    // Looked at no more than once a second: a fleet downloading all the time
    // would otherwise spend its time listing the folder.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 last = ScenarioChecked.load();
    if (now - last < kScenarioCheckMs || !ScenarioChecked.compare_exchange_strong(last, now))
        return;
    const QByteArray print = folderPrint(Options.ScenarioDir);
    {
        std::lock_guard guard(ScenarioMutex);
        if (print == ScenarioPrint || print == FailedPrint)
            return;
    }
    QString loadError;
    if (!loadScenario(&loadError)) {
        {
            std::lock_guard guard(ScenarioMutex);
            FailedPrint = print;
        }
        log(QStringLiteral("scenario not reloaded, keeping the last good one: %1")
                .arg(loadError.section(QLatin1Char('\n'), 0, 1).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    }
}

bool TPortalServer::loadScenario(QString* error) {
    const QByteArray print = folderPrint(Options.ScenarioDir);
    TScenario sc;
    if (!LoadScenario(Options.ScenarioDir, sc)) {
        if (error)
            *error = sc.Errors.join(QLatin1Char('\n'));
        return false;
    }
    // A scenario lint rejects never reaches a device, unless forced.
    const QStringList problems = LintScenario(sc);
    if (!problems.isEmpty() && !Options.Force) {
        if (error)
            *error = QStringLiteral("lint errors (--force serves it anyway):\n") + problems.join(QLatin1Char('\n'));
        return false;
    }
    std::lock_guard guard(ScenarioMutex);
    Scenario = sc;
    ScenarioWarnings = problems;
    ScenarioPrint = print;
    FailedPrint.clear();
    ++ScenarioGeneration;
    return true;
}

TScenario TPortalServer::scenario() const {
    std::lock_guard guard(ScenarioMutex);
    return Scenario;
}

bool TPortalServer::start(QString* error) {
    // A device that drops its connection while the server writes must not end the
    // whole process: TLS writes go through plain write(), which raises SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (Running)
        return true;
    QString err;
    if (!State.Open(Options.DataDir, Options.Database, &err))
        return fail(QStringLiteral("state database: %1").arg(err));
    if (!loadScenario(&err))
        return fail(QStringLiteral("scenario %1: %2").arg(Options.ScenarioDir, err));
    for (const QString& problem : ScenarioWarnings)
        log(QStringLiteral("warning: serving a scenario with lint errors: %1").arg(problem));
    State.SetUploadLimits(Options.Upload);
    TConnectionLimits limits;
    limits.RequestDeadlineMs = Options.RequestDeadlineMs;
    limits.FirstLineDeadlineMs = Options.FirstLineDeadlineMs;
    if (Options.Https) {
        auto ssl = MakeDeadlineSslServer(QFile::encodeName(Options.CertFile).toStdString(),
                                         QFile::encodeName(Options.KeyFile).toStdString(), limits);
        if (!ssl->is_valid())
            return fail(QStringLiteral("cannot use certificate %1 / key %2").arg(Options.CertFile, Options.KeyFile));
        Server = std::move(ssl);
    } else {
        Server = MakeDeadlineServer(limits);
    }
    // A thread per waiting connection, so that silent or slow clients cannot take
    // the threads the others need.
    const size_t workers = static_cast<size_t>(std::max(2, Options.WorkerThreads));
    Server->new_task_queue = [workers] { return NewGrowingTaskQueue(workers); };
    Server->set_payload_max_length(static_cast<size_t>(std::max<qint64>(Options.MaxUploadBytes, 1)));
    installRoutes();
    const std::string host = Options.Host.toStdString();
    if (Options.Port == 0) {
        BoundPort = Server->bind_to_any_port(host);
    } else {
        BoundPort = Server->bind_to_port(host, Options.Port) ? Options.Port : -1;
    }
    if (BoundPort > 0)
        WidenListenBacklog(*Server, 1024);
    if (BoundPort <= 0) {
        Server.reset();
        return fail(QStringLiteral("cannot listen on %1:%2").arg(Options.Host).arg(Options.Port));
    }
    Running = true;
    ListenEnded = false;
    Thread = std::thread([this] {
        Server->listen_after_bind();
        ListenEnded = true;
    });
    // The library's stop() does nothing until its accept loop runs; wait for it,
    // so that a stop right after the start cannot be lost (and the join hang).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!Server->is_running() && !ListenEnded && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!Server->is_running()) {
        stop();
        return fail(QStringLiteral("the server did not start listening on %1:%2").arg(Options.Host).arg(BoundPort));
    }
    return true;
}

// May be called repeatedly, as the destructor does after an explicit stop; without a Server there
// is nothing to do.
void TPortalServer::stop() {
    if (!Server)
        return;
    // Repeated until the accept loop has ended: a stop() before the loop started
    // is ignored by the library.
    while (Thread.joinable() && !ListenEnded) {
        Server->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (Thread.joinable())
        Thread.join();
    // Comes after the join, since the thread is inside listen_after_bind() of this object until
    // then.
    Server.reset();
    Running = false;
}

void TPortalServer::setFault(TPortalExchange exchange, const TPortalFault& fault) {
    std::lock_guard guard(FaultMutex);
    Faults[static_cast<size_t>(exchange)] = fault;
}

void TPortalServer::clearFault(TPortalExchange exchange) {
    setFault(exchange, TPortalFault());
}

void TPortalServer::clearFaults() {
    std::lock_guard guard(FaultMutex);
    Faults.fill(TPortalFault());
}

TPortalFault TPortalServer::fault(TPortalExchange exchange) const {
    std::lock_guard guard(FaultMutex);
    return Faults[static_cast<size_t>(exchange)];
}

// Hands out the fault for one request and counts it down under the same lock, so two parallel
// requests cannot both take the last use. With Times=2 the first call leaves 1, the second returns
// the fault and clears the entry, and the third gets none. A Times of -1 is not counted, and 0
// gives no fault.
TPortalFault TPortalServer::takeFault(TPortalExchange exchange) {
    std::lock_guard guard(FaultMutex);
    TPortalFault& f = Faults[static_cast<size_t>(exchange)];
    const TPortalFault taken = f;
    if (f.Times > 0 && --f.Times == 0)
        f = TPortalFault();
    return taken.Times == 0 ? TPortalFault() : taken;
}

QStringList TPortalServer::logLines() const {
    std::lock_guard guard(LogMutex);
    // A copy with an array of its own: the caller reads it on another thread while
    // the server appends to its list, so the two must not share one array.
    QStringList copy = LogLines;
    copy.detach();
    return copy;
}

void TPortalServer::log(const QString& line) {
    // One line each, whatever the values in it hold.
    const QString full =
        QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz ")) + LogSafeText(line);
    // Held to the end, so lines from parallel workers appear whole and in the same order in the
    // list, on stderr and in the file.
    std::lock_guard guard(LogMutex);
    LogLines << full;
    // The list keeps at least one line, even with a limit of 0. The oldest go first: with a limit
    // of 3, a fourth line pushes out the first.
    const qsizetype keep = std::max(1, Options.LogRingLines);
    if (LogLines.size() > keep)
        LogLines.remove(0, LogLines.size() - keep);
    if (Options.LogToStderr) {
        std::fprintf(stderr, "%s\n", full.toUtf8().constData());
        std::fflush(stderr);
    }
    // Opened and closed for each line, so none waits in a buffer after the call. If the file
    // cannot be opened, the line is still in the list.
    QFile f(QDir(State.DataDir()).filePath(QStringLiteral("portal.log")));
    if (f.open(QIODevice::Append | QIODevice::Text))
        f.write(full.toUtf8() + '\n');
}

void TPortalServer::runExchange(TPortalExchange exchange, const httplib::Request& req, httplib::Response& res,
                                const std::function<void(TRequestInfo&, TAnswer&, const TPortalFault&)>& work,
                                const QString& parts) {
    tLogged = true;
    TRequestInfo info;
    info.Exchange = ExchangeName(exchange);
    info.Parts = parts;
    DecodeProtocolCookies(qs(req.get_header_value("Cookie")), info.Cookies, info.BadCookies);
    for (const QString& piece : qs(req.get_header_value("Cookie")).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = piece.section(QLatin1Char('='), 0, 0).trimmed();
        if (info.Cookies.contains(name))
            info.CookiesForLog.insert(name, cookieForLog(piece.section(QLatin1Char('='), 1).trimmed()));
    }
    TAnswer answer;
    TPortalFault fault;
    if (!info.BadCookies.isEmpty()) {
        answer.Status = 400;
        answer.Body = QStringLiteral("Cookie ist kein komprimierter Hex-Text: %1\r\n")
                          .arg(info.BadCookies.join(QLatin1Char(',')))
                          .toUtf8();
    } else {
        fault = takeFault(exchange);
        info.Fault = DescribeFault(fault);
        if (fault.DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault.DelayMs));
        if (fault.Status != 0) {
            answer.Status = fault.Status;
            answer.Body = QStringLiteral("Störung ausgelöst: Status %1\r\n").arg(fault.Status).toUtf8();
        } else {
            work(info, answer, fault);
        }
        switch (fault.Body) {
        case TFaultBody::Empty:
            answer.Body.clear();
            break;
        case TFaultBody::Truncated:
            answer.Body.truncate(answer.Body.size() / 2);
            break;
        case TFaultBody::NotZlib:
            answer.Body = QByteArray("NOT A ZLIB STREAM ") + QByteArray(64, '\x5a');
            break;
        case TFaultBody::NotSqlite:
            answer.Body = CompressBytes(QByteArray("This is no SQLite database.\n").repeated(200));
            break;
        default:
            break;
        }
    }

    res.status = answer.Status;
    const qint64 total = answer.Body.size();
    if (fault.DropAfter >= 0 && fault.DropAfter < total) {
        auto body = std::make_shared<std::string>(answer.Body.toStdString());
        const size_t limit = static_cast<size_t>(fault.DropAfter);
        res.set_content_provider(body->size(), answer.ContentType,
                                 [body, limit](size_t offset, size_t length, httplib::DataSink& sink) {
                                     if (offset >= limit)
                                         return false; // the connection closes mid-body
                                     const size_t n = std::min(length, limit - offset);
                                     sink.write(body->data() + offset, n);
                                     return true;
                                 });
    } else {
        res.set_content(answer.Body.toStdString(), answer.ContentType);
    }

    QStringList cookies;
    for (auto it = info.CookiesForLog.cbegin(); it != info.CookiesForLog.cend(); ++it)
        cookies << it.key() + QLatin1Char('=') + it.value();
    for (const QString& b : info.BadCookies)
        cookies << b + QStringLiteral("=<undecodable>");
    QString line =
        QStringLiteral("%1 %2 %3 [%4] cookies{%5}")
            .arg(LogSafeBytes(req.remote_addr), LogSafeBytes(req.method), LogSafeBytes(req.path), info.Exchange,
                 cookies.join(QStringLiteral("; ")));
    if (!info.Parts.isEmpty())
        line += QStringLiteral(" parts{%1}").arg(info.Parts);
    // A streamed body is not in req.body: its announced length is logged.
    const qint64 in = req.has_header("Content-Length") ? static_cast<qint64>(req.get_header_value<uint64_t>("Content-Length"))
                                                        : static_cast<qint64>(req.body.size());
    line += QStringLiteral(" in=%1 -> %2 out=%3").arg(in).arg(answer.Status).arg(total);
    if (!info.Note.isEmpty())
        line += QLatin1Char(' ') + info.Note;
    if (!info.Fault.isEmpty())
        line += QStringLiteral(" fault{%1}").arg(info.Fault);
    log(line);
}

void TPortalServer::installRoutes() {
    httplib::Server& s = *Server;
    const std::string base = Options.BasePath.toStdString();
    s.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        tLogged = false;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (tLogged)
            return;
        log(QStringLiteral("%1 %2 %3 -> %4")
                .arg(LogSafeBytes(req.remote_addr), LogSafeBytes(req.method), LogSafeBytes(req.path))
                .arg(res.status));
    });
    s.Get(base, [this](const httplib::Request& q, httplib::Response& r) { handleCheck(q, r); });
    s.Get(base + "/transfer", [this](const httplib::Request& q, httplib::Response& r) { handleTransferGet(q, r); });
    // A POST is checked from its headers first: a sender the portal does not
    // know may send only a small body, an unknown device's upload is refused
    // before its body (answering "Expect: 100-continue" with the refusal).
    s.set_expect_100_continue_handler([this, base](const httplib::Request& q, httplib::Response& r) {
        if (q.method != "POST" || q.path != base + "/transfer")
            return 100;
        const TPostAdmission admission = admitTransferPost(q);
        if (!admission.Refuse)
            return 100;
        refuseTransferPost(admission, q, r);
        return r.status;
    });
    // The upload parts are read here so that an enrolment (a multipart body
    // without parts, which the library's own parser refuses) reaches the handler;
    // they go to scratch files, not into memory.
    s.Post(base + "/transfer",
           [this](const httplib::Request& q, httplib::Response& r, const httplib::ContentReader& reader) {
               TPostAdmission admission = admitTransferPost(q);
               if (admission.Refuse) {
                   refuseTransferPost(admission, q, r);
                   return;
               }
               TPartSink sink;
               sink.ScratchPrefix = State.ScratchPath(QStringLiteral("upload"));
               sink.MaxBytes = admission.MaxBytes;
               // The cap holds for what arrives on the wire (framing and all),
               // with room for the multipart headers around the parts.
               LimitRequestBody(admission.MaxBytes + admission.MaxBytes / 8 + 64 * 1024);
               const QVector<TPart> parts = ReadTransferParts(q, reader, sink);
               sink.TooLarge = sink.TooLarge || RequestBodyLimitHit();
               if (sink.TooLarge || !sink.Error.isEmpty()) {
                   admission.Status = sink.TooLarge ? 413 : 500;
                   admission.Body = sink.TooLarge ? QByteArray("Anfrage zu groß\r\n") : QByteArray();
                   admission.Note = sink.TooLarge ? QStringLiteral("body longer than %1 bytes").arg(admission.MaxBytes)
                                                  : sink.Error;
                   refuseTransferPost(admission, q, r);
                   return;
               }
               handleTransferPost(q, r, parts);
           });
    s.Get(base + "/geocoding", [this](const httplib::Request& q, httplib::Response& r) { handleGeocodingGet(q, r); });
    s.Post(base + "/geocoding", [this](const httplib::Request& q, httplib::Response& r) { handleGeocodingPost(q, r); });
    s.Get("/", [this](const httplib::Request& q, httplib::Response& r) { handleStatusPage(q, r); });
    s.Get("/status", [this](const httplib::Request& q, httplib::Response& r) { handleStatusPage(q, r); });
    // Also below the transfer endpoint, so a screen can open "#SysData8#/status".
    s.Get(base + "/status", [this](const httplib::Request& q, httplib::Response& r) { handleStatusPage(q, r); });
    s.Get(R"(/files/(\d+))", [this](const httplib::Request& q, httplib::Response& r) { handleFile(q, r); });
    installGeocoderRoutes(s);
    installPageRoutes();
}
