// The exchanges of the transfer endpoint.
#include "portal/portalserver.h"

#include <QUuid>

#include "common/zlib.h"
#include "portal/deadlineserver.h"
#include "portal/importbuilder.h"
#include "portal/transferrequest.h"
#include "portal/uploadreader.h"

#include <httplib.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cmath>

namespace {

// Answers the exchanges of the transfer endpoint. Each handler gives runExchange a lambda that
// reads the decoded cookies and fills in the answer; an early return sends whatever status and
// body are set by then, 200 with an empty body if nothing was. Imports, enrolments and uploads
// identify a device by the Configuration cookie, whereas the two geocoding exchanges know only the
// tenant in the License cookie. Lasting changes go through State. An import is built as a database
// file on disk under a lock, read back and sent compressed.
QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Accepts the form without braces, the same one QUuid::WithoutBraces produces. The anchors leave
// no room for surrounding blanks, so callers trim the cookie first.
bool looksLikeGuid(const QString& s) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-"
                                                      "[0-9A-Fa-f]{12}$"));
    return re.match(s).hasMatch();
}

// Form fields of an application/x-www-form-urlencoded body, in order.
QVector<QPair<QString, QString>> formFields(const std::string& body) {
    QVector<QPair<QString, QString>> out;
    // Splitting happens on the raw text, before any decoding, so an escaped "&" (%26) inside a
    // value doesn't start a new field.
    for (QByteArray pair : QByteArray::fromStdString(body).split('&')) {
        // Empty pieces are dropped: "a=1&&b=2" gives two fields, not three.
        if (pair.isEmpty())
            continue;
        // Plus signs must become blanks before the percent decoding; the other way round an
        // escaped plus would be lost. "a%2Bb+c" decodes to "a+b c".
        pair.replace('+', ' ');
        // Only the first "=" separates key and value, so later ones stay in the value. A pair
        // without "=" still counts as a field with an empty value, which matters to
        // handleGeocodingPost because it goes by position.
        const int eq = pair.indexOf('=');
        const QByteArray k = eq < 0 ? pair : pair.left(eq);
        const QByteArray v = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        out.append({QString::fromUtf8(QByteArray::fromPercentEncoding(k)),
                    QString::fromUtf8(QByteArray::fromPercentEncoding(v))});
    }
    return out;
}

// A coordinate as a geocoder gives it: a plain decimal number (C notation),
// finite, within [-limit, limit].
bool coordinateIn(const QString& text, double limit) {
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d{1,3})?$"));
    if (!number.match(text).hasMatch())
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) && std::fabs(v) <= limit;
}

// Why a geocoding result cannot be taken, or empty when it can.
QString geoResultProblem(const QString& lat, const QString& lon, const QString& quality, bool withPosition) {
    static const QRegularExpression whole(QStringLiteral("^\\d{1,9}$"));
    if (!whole.match(quality).hasMatch())
        return QStringLiteral("quality is no whole number");
    if (withPosition && (!coordinateIn(lat, 90) || !coordinateIn(lon, 180)))
        return QStringLiteral("latitude or longitude is no number in range");
    return {};
}

} // namespace

void TPortalServer::handleCheck(const httplib::Request& req, httplib::Response& res) {
    runExchange(TPortalExchange::Check, req, res, [&](TRequestInfo&, TAnswer& a, const TPortalFault&) {
        // Two lines, each ended by CR LF: the server's local time, then the caller's address as
        // the server sees it.
        a.Body = (QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) +
                  QStringLiteral("\r\n") + qs(req.remote_addr) + QStringLiteral("\r\n"))
                     .toUtf8();
    });
}

QByteArray TPortalServer::buildImport(const TPortalDevice& device, bool forOtherDevice, QString* error,
                                      bool* reused) {
    if (reused)
        *reused = false;
    // The scenario is read again when its files changed, so edits show up at the
    // next transfer; a scenario with errors keeps the last good one in use.
    refreshScenario();
    const TScenario sc = scenario();
    const quint64 generation = ScenarioGeneration;
    TImportIdentity id;
    id.MDevice = forOtherDevice ? device.MDevice + 100000 : device.MDevice;
    id.Tenant = device.Tenant > 0 ? device.Tenant : sc.Tenant;
    id.DisplayName = sc.Name;
    id.IniFile = sc.IniFile;
    id.Configuration = device.Configuration;
    id.TransferUrl = webToolsUrl();
    // An import for another device names that device: another number and another own number.
    id.DeviceNr = forOtherDevice ? QUuid::createUuid().toString(QUuid::WithoutBraces) : device.Guid;
    TImportExtras extras;
    extras.Blobs = State.BlobListing(device.MDevice);
    extras.Orders = State.OrderStates();

    // Built before with the same inputs: the same bytes.
    const QByteArray baseKey = TImportCache::BaseKey(generation);
    const QByteArray deviceKey = TImportCache::DeviceKey(baseKey, id, extras.Blobs, extras.Orders);
    if (!forOtherDevice)
        if (auto hit = Imports.Device(device.MDevice, deviceKey)) {
            if (reused)
                *reused = true;
            return *hit;
        }

    const QString folder = QDir(State.DataDir()).filePath(QStringLiteral("imports/%1").arg(device.MDevice));
    QDir().mkpath(folder);
    auto base = Imports.Base(baseKey);
    if (!base) {
        std::lock_guard guard(BuildMutex);
        base = Imports.Base(baseKey); // built meanwhile by another download
        if (!base) {
            const QString path = State.ScratchPath(QStringLiteral("import-base-%1.sdb").arg(++BuildCounter));
            const TScratchFile scratch(path);
            if (!BuildImportBase(sc, {}, path, error))
                return {};
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                *error = f.errorString();
                return {};
            }
            base = f.readAll();
            Imports.StoreBase(baseKey, *base);
        }
    }
    TPortalSqlite db;
    if (!db.OpenImage(*base) || !PersonaliseImport(db, sc, id, extras.Blobs, extras.Orders, error)) {
        if (error && error->isEmpty())
            *error = db.Error();
        return {};
    }
    const QByteArray plain = db.Image();
    db.Close();
    if (plain.isEmpty()) {
        *error = QStringLiteral("the import database could not be read back");
        return {};
    }
    // The last import of each device stays for inspection.
    {
        const QString last = QDir(folder).filePath(QStringLiteral("last-import.sdb"));
        const QString part = QDir(folder).filePath(QStringLiteral("build-%1.sdb").arg(++BuildCounter));
        QFile f(part);
        if (f.open(QIODevice::WriteOnly) && f.write(plain) == plain.size()) {
            f.close();
            QFile::remove(last);
            QFile::rename(part, last);
        } else {
            f.close();
            QFile::remove(part);
        }
    }
    const QByteArray compressed = CompressImport(plain);
    if (!forOtherDevice) {
        bool record = false;
        {
            std::lock_guard guard(HandedMutex);
            record = !HandedRecorded.contains({device.MDevice, generation});
        }
        if (record) {
            QVector<qint64> orders;
            for (const TScenarioRecord* o : sc.RecordsOf(QStringLiteral("MOrder")))
                orders << o->Value(QStringLiteral("Id")).toLongLong();
            State.RecordHandedOrders(device.MDevice, orders);
            std::lock_guard guard(HandedMutex);
            HandedRecorded.insert({device.MDevice, generation});
        }
        Imports.StoreDevice(device.MDevice, deviceKey, compressed);
    }
    return compressed;
}

void TPortalServer::handleTransferGet(const httplib::Request& req, httplib::Response& res) {
    runExchange(TPortalExchange::Import, req, res, [&](TRequestInfo& info, TAnswer& a, const TPortalFault& fault) {
        const QString config = info.Cookies.value(QStringLiteral("Configuration")).trimmed();
        if (config.isEmpty()) {
            a.Status = 400;
            a.Body = "Cookie Configuration fehlt\r\n";
            return;
        }
        auto device = State.FindDevice(config);
        if (!device && looksLikeGuid(config)) {
            // A device that says it is registered already ("Mobilgerät bereits
            // registriert") without a request the portal knows: record it.
            device = State.Enrol(config, QString(), info.Cookies.value(QStringLiteral("IniFile")), scenario().Tenant,
                                 AutoApprove);
            info.Note = QStringLiteral("unknown device recorded");
        }
        if (!device) {
            a.Status = 404;
            info.Note = QStringLiteral("unknown configuration");
            return;
        }
        State.TouchDevice(device->MDevice, qs(req.remote_addr));
        if (!device->Approved) {
            info.Note = QStringLiteral("device %1 waits for approval").arg(device->MDevice);
            return; // 200 with an empty body: nothing new yet
        }
        QString error;
        const bool other = fault.Body == TFaultBody::OtherDevice;
        bool reused = false;
        a.Body = buildImport(*device, other, &error, &reused);
        a.ContentType = "application/octet-stream";
        if (a.Body.isEmpty()) {
            a.Status = 500;
            info.Note = QStringLiteral("import build failed: %1").arg(error);
            return;
        }
        info.Note = QStringLiteral("import for device %1%2%3")
                        .arg(device->MDevice)
                        .arg(other ? " (other device)" : "")
                        .arg(reused ? " (unchanged, reused)" : "");
    });
}

TPortalServer::TPostAdmission TPortalServer::admitTransferPost(const httplib::Request& req) {
    TPostAdmission a;
    const QString cookieHeader = qs(req.get_header_value("Cookie"));
    QMap<QString, QString> cookies;
    QStringList bad;
    DecodeProtocolCookies(cookieHeader, cookies, bad);
    const bool hasLength = req.has_header("Content-Length");
    const quint64 length = req.get_header_value<uint64_t>("Content-Length");
    const bool named = cookies.contains(QStringLiteral("Name"));
    a.Exchange = cookies.value(QStringLiteral("BlobModus")) == QLatin1String("1") ? TPortalExchange::File
                 : named && (!hasLength || length < 1024)                        ? TPortalExchange::Enrol
                                                                                 : TPortalExchange::Upload;
    if (!bad.isEmpty()) {
        a.Refuse = true; // answered 400 by the exchange
        return a;
    }
    const QString config = cookies.value(QStringLiteral("Configuration")).trimmed();
    const auto device = config.isEmpty() ? std::nullopt : State.FindDevice(config);
    if (device && device->Approved) {
        a.MaxBytes = Options.MaxUploadBytes;
    } else if (named) {
        // An enrolment, or what claims to be one: a multipart body without parts.
        a.MaxBytes = Options.MaxStrangerBodyBytes;
    } else {
        a.Refuse = true;
        a.Status = 403;
        a.Body = "Gerät nicht freigegeben\r\n";
        a.Note = QStringLiteral("upload refused before its body: device %1").arg(device ? "not approved" : "unknown");
        return a;
    }
    if (hasLength && length > static_cast<quint64>(a.MaxBytes)) {
        a.Refuse = true;
        a.Status = 413;
        a.Body = "Anfrage zu groß\r\n";
        a.Note = QStringLiteral("announced %1 bytes, more than %2").arg(length).arg(a.MaxBytes);
    }
    return a;
}

void TPortalServer::refuseTransferPost(const TPostAdmission& admission, const httplib::Request& req,
                                       httplib::Response& res) {
    runExchange(admission.Exchange, req, res, [&](TRequestInfo& info, TAnswer& a, const TPortalFault&) {
        a.Status = admission.Status;
        a.Body = admission.Body;
        info.Note = admission.Note;
    });
    // The body stays unread: the connection cannot carry another request.
    res.set_header("Connection", "close");
    CloseConnectionAfterAnswer();
}

void TPortalServer::handleTransferPost(const httplib::Request& req, httplib::Response& res,
                                       const QVector<TPart>& parts) {
    // Which exchange: no parts with a Name cookie is an enrolment, BlobModus "1" a
    // file upload, anything else with a part the queue upload.
    const TPortalExchange ex = ClassifyTransferPost(qs(req.get_header_value("Cookie")), parts);

    QStringList summary;
    for (const TPart& p : parts)
        summary << QStringLiteral("%1(%2)=%3").arg(p.Name, p.FileName).arg(p.Size);
    const QString partList = summary.join(QLatin1Char(' '));
    runExchange(
        ex, req, res,
        [&](TRequestInfo& info, TAnswer& a, const TPortalFault&) {
            const QString config = info.Cookies.value(QStringLiteral("Configuration")).trimmed();
            if (ex == TPortalExchange::Enrol) {
                if (!looksLikeGuid(config)) {
                    a.Status = 400;
                    a.Body = "Cookie Configuration muss die Gerätenummer sein\r\n";
                    return;
                }
                const auto d =
                    State.Enrol(config, info.Cookies.value(QStringLiteral("Name")),
                                info.Cookies.value(QStringLiteral("IniFile")), scenario().Tenant, AutoApprove);
                if (!d) {
                    a.Status = 500;
                    return;
                }
                info.Note = QStringLiteral("device %1 %2").arg(d->MDevice).arg(d->Approved ? "approved" : "pending");
                a.Body = "OK\r\n";
                return;
            }
            if (parts.isEmpty()) {
                a.Status = 400;
                a.Body = "Keine Datei im Upload\r\n";
                return;
            }
            const auto device = State.FindDevice(config);
            if (!device || !device->Approved) {
                a.Status = 403;
                a.Body = "Gerät nicht freigegeben\r\n";
                info.Note = QStringLiteral("upload refused: device %1").arg(device ? "not approved" : "unknown");
                return;
            }
            const TPart& body = parts.first();
            if (ex == TPortalExchange::File) {
                const TFileReceipt r =
                    State.ReceiveFile(*device, body.File->path(), info.Cookies.value(QStringLiteral("BlobKey")));
                if (!r.Ok) {
                    a.Status = 400;
                    a.Body = (r.Error + QStringLiteral("\r\n")).toUtf8();
                    info.Note = QStringLiteral("file refused: %1").arg(r.Error);
                    return;
                }
                info.Note = QStringLiteral("file %1 row %2 order %3 %4 bytes sha256 %5%6")
                                .arg(r.StoredFile)
                                .arg(r.Row.Id)
                                .arg(r.Row.MOrder)
                                .arg(r.Size)
                                .arg(r.Sha256.left(16))
                                .arg(r.New ? "" : " (known)");
            } else {
                const TExportReceipt r = State.ReceiveExport(*device, body.File->path(), qs(req.remote_addr));
                if (!r.Ok) {
                    a.Status = 400;
                    a.Body = (r.Error + QStringLiteral("\r\n")).toUtf8();
                    info.Note = QStringLiteral("export refused: %1").arg(r.Error);
                    return;
                }
                info.Note = QStringLiteral("export %1: %2 rows, %3 new").arg(r.ExportId).arg(r.Rows).arg(r.NewRows);
            }
            a.Body = "OK\r\n";
        },
        partList);
}

void TPortalServer::handleGeocodingGet(const httplib::Request& req, httplib::Response& res) {
    runExchange(TPortalExchange::GeoGet, req, res, [&](TRequestInfo& info, TAnswer& a, const TPortalFault&) {
        bool ok = false;
        // A missing cookie reads as empty text, which fails the conversion just like text that is
        // no number, so both end in the 400.
        const int tenant = info.Cookies.value(QStringLiteral("License")).toInt(&ok);
        if (!ok) {
            a.Status = 400;
            a.Body = "Cookie License fehlt\r\n";
            return;
        }
        const auto job = State.NextGeoJob(tenant);
        if (!job) {
            info.Note = QStringLiteral("no job");
            return; // fewer than 8 lines: nothing to geocode
        }
        // The client goes by line position, so an empty field still takes its line: without a
        // Town2 the fifth line is blank and the street stays sixth.
        const QStringList lines = {job->RecordId, job->Country, job->ZipCode, job->Town,
                                   job->Town2,    job->Street,  job->HNr,     job->TableFlag};
        a.Body = (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
        info.Note = QStringLiteral("job %1").arg(job->Id);
    });
}

void TPortalServer::handleGeocodingPost(const httplib::Request& req, httplib::Response& res) {
    runExchange(TPortalExchange::GeoPost, req, res, [&](TRequestInfo& info, TAnswer& a, const TPortalFault&) {
        bool ok = false;
        const int tenant = info.Cookies.value(QStringLiteral("License")).toInt(&ok);
        if (!ok) {
            a.Status = 400;
            a.Body = "Cookie License fehlt\r\n";
            return;
        }
        // The request names no device, only its tenant: the tenant must have a
        // known, approved device.
        if (!State.TenantHasApprovedDevice(tenant)) {
            a.Status = 403;
            a.Body = "Kein freigegebenes Gerät für diesen Mandanten\r\n";
            info.Note = QStringLiteral("result refused: tenant %1 has no approved device").arg(tenant);
            return;
        }
        QStringList v;
        for (const auto& [k, value] : formFields(req.body))
            v << value;
        // latitude, longitude, table flag, id, quality; without a position the
        // numbering starts at the table flag.
        QString lat, lon, flag, id, quality;
        if (v.size() >= 5) {
            lat = v[0].trimmed(), lon = v[1].trimmed(), flag = v[2], id = v[3], quality = v[4].trimmed();
        } else if (v.size() == 3) {
            flag = v[0], id = v[1], quality = v[2].trimmed();
        } else {
            a.Status = 400;
            a.Body = "Erwartet: Breite, Länge, Tabelle, Id, Qualität\r\n";
            return;
        }
        // Only numbers in range with a quality become coordinates; anything else
        // is refused and the order keeps what it had (the job stays open).
        if (const QString problem = geoResultProblem(lat, lon, quality, v.size() >= 5); !problem.isEmpty()) {
            a.Status = 400;
            a.Body = "Ungültiges Ergebnis: Breite und Länge als Zahl im Wertebereich, Qualität als ganze Zahl\r\n";
            info.Note = QStringLiteral("result refused: %1").arg(problem);
            return;
        }
        bool applied = false;
        if (!State.ReceiveGeoResult(tenant, id, flag, lat, lon, quality, qs(req.remote_addr), &applied)) {
            a.Status = 500;
            return;
        }
        info.Note = QStringLiteral("result %1 %2: %3,%4 quality %5%6")
                        .arg(flag, id, lat, lon, quality, applied ? QString() : QStringLiteral(" (coordinates unchanged)"));
        a.Body = "OK\r\n";
    });
}
