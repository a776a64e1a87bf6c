/*
 * Exchanges data with the portal over one HTTP client that keeps cookies between calls. A request
 * first puts its parameters into cookies as compressed hex, then sends a GET or POST, and the
 * response code decides the result. Most failures end in a fault kind plus a message, which the
 * caller reads after a call has returned false. Downloaded import data passes through a temporary
 * file and a size limit before it reaches its target.
 */
#include "net/datatransfer.h"

#include "common/zlib.h"
#include "net/httpnetclient.h"
#include "common/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>

namespace {

// Lines of an answer; a final line break does not add an empty line.
QStringList AnswerLines(const QString& body) {
    // "a\r\nb\r\n" gives "a" and "b". An empty body splits into one empty string, which is
    // dropped, so the list is empty.
    QString text = body;
    text.remove(QLatin1Char('\r'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

TDataTransfer::TDataTransfer() : HTTPClient(std::make_unique<THTTPNetClient>()) {
    HTTPClient->SetSSL(15);
    PlatformURL = DefaultPlatformURL();
    // Without a configured address WebToolsURL stays empty, and the request methods test for that
    // before they send anything.
    if (!PlatformURL.isEmpty())
        WebToolsURL = PlatformURL + QStringLiteral("tools/webtools.dll");
}

TDataTransfer::~TDataTransfer() = default;

QString TDataTransfer::DefaultPlatformURL() {
    // The result is either empty or ends in a slash, so paths can be appended directly:
    // "host/portal" becomes "host/portal/".
    QString url = TamberSetting("TAMBER_PORTAL_URL").trimmed();
    if (!url.isEmpty() && !url.endsWith(QLatin1Char('/')))
        url.append(QLatin1Char('/'));
    return url;
}

qint64 TDataTransfer::ImportSizeLimit(const QString& folder) {
    constexpr qint64 MiB = 1024 * 1024;
    bool ok = false;
    const qint64 mb = TamberSetting("TAMBER_MAX_IMPORT_MB").trimmed().toLongLong(&ok);
    // An unset, non-numeric, zero or negative setting falls back to 1024 MiB. With that limit and
    // 600 MiB free, the result is 300 MiB.
    qint64 limit = (ok && mb > 0 ? mb : 1024) * MiB;
    // The import is inflated beside the one in use, and the transfer keeps copies of
    // the work database: half of what is free leaves room for them.
    const QStorageInfo storage(folder);
    // If the volume cannot be queried, the configured limit stands alone.
    if (storage.isValid() && storage.bytesAvailable() >= 0)
        limit = std::min(limit, storage.bytesAvailable() / 2);
    return limit;
}

QString TDataTransfer::ErrorMsg() const {
    return OwnError;
}

void TDataTransfer::Failed(TTransferFault fault, const QString& msg) {
    // Status is left alone here, so callers set it themselves where it matters.
    Fault = fault;
    OwnError = msg;
}

void TDataTransfer::FailedRequest(const QString& what) {
    // Response code 0 means no HTTP answer arrived, so the client's own error text is used.
    // Otherwise 404 becomes Refused, while 503, or any other code outside 400 to 499, becomes
    // PortalError.
    Status = HTTPClient->GetResponseCode();
    if (Status == 0)
        Failed(HTTPClient->LastFailureWasTLS() ? TTransferFault::TLS : TTransferFault::Offline,
               HTTPClient->GetHTTPErrorMsg());
    else
        Failed(Status >= 400 && Status < 500 ? TTransferFault::Refused : TTransferFault::PortalError,
               QStringLiteral("%1 answered with status %2").arg(what).arg(Status));
}

void TDataTransfer::SetCookie(const QString& name, const QString& value) {
    // The hex form keeps semicolons, line breaks and non-ASCII characters out of the cookie
    // header.
    HTTPClient->AddCookie(WebToolsURL, name, CompressTextToHex(value));
}

void TDataTransfer::SetConfigurationCookies() {
    SetCookie(QStringLiteral("IniFile"), IniFile);
    SetCookie(QStringLiteral("Configuration"), AConfiguration);
}

void TDataTransfer::SetLicenseCookies(const QString& license) {
    SetCookie(QStringLiteral("IniFile"), IniFile);
    SetCookie(QStringLiteral("License"), license);
}

bool TDataTransfer::UploadPossible() {
    ServerTime.clear();
    IPAddress.clear();
    Fault = TTransferFault::None;
    Status = 0;
    if (WebToolsURL.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address is configured"));
        return false;
    }
    const QString body = HTTPClient->Get(WebToolsURL);
    const int code = HTTPClient->GetResponseCode();
    if (code != 200) {
        FailedRequest(QStringLiteral("The connectivity check"));
        return false;
    }
    // The answer must hold the server time on its first line and the IP address on its second;
    // further lines are ignored.
    const QStringList lines = AnswerLines(body);
    if (lines.size() < 2) {
        // Status was reset to 0 above and Failed does not set it, so the received code is stored
        // here.
        Status = code;
        Failed(TTransferFault::PortalError, QStringLiteral("Unexpected connectivity answer (status %1)").arg(code));
        return false;
    }
    ServerTime = lines.at(0);
    IPAddress = lines.at(1);
    return true;
}

bool TDataTransfer::RegisterMDevice() {
    if (WebToolsURL.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address is configured"));
        return false;
    }
    SetConfigurationCookies();
    // The request has no fields or files: the device name travels only in this cookie.
    SetCookie(QStringLiteral("Name"), AName);
    if (!HTTPClient->PostMultipart(GetTransferURL(), {}, {}, nullptr) || HTTPClient->GetResponseCode() != 200) {
        FailedRequest(QStringLiteral("The enrolment"));
        return false;
    }
    Fault = TTransferFault::None;
    return true;
}

bool TDataTransfer::DownloadImportData() {
    if (WebToolsURL.isEmpty() || ImportFile.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address or import file is set"));
        return false;
    }
    SetConfigurationCookies();
    Fault = TTransferFault::None;
    Status = 0;
    // The compressed answer goes to a file beside the target; only a complete,
    // valid stream is inflated (again through a temporary file) into place.
    const QString download = ImportFile + QStringLiteral(".download");
    // Clears a leftover from an interrupted run.
    QFile::remove(download);
    QFile file(download);
    if (!file.open(QIODevice::WriteOnly)) {
        Failed(TTransferFault::Local, QStringLiteral("Cannot write %1: %2").arg(download, file.errorString()));
        return false;
    }
    const bool requestOk = HTTPClient->GetStream(GetTransferURL(), &file);
    // Flushed before closing so that a late write error, such as a full disk, is still noticed.
    const bool written = file.flush();
    file.close();
    const int code = HTTPClient->GetResponseCode();
    bool ok = false;
    Status = code;
    // Must come before the general request failure, or a local write error would be reported as a
    // network or portal fault. The test depends on the wording of the HTTP client's message.
    if (!requestOk && HTTPClient->GetHTTPErrorMsg().contains(QLatin1String("written to the stream"))) {
        Failed(TTransferFault::Local, QStringLiteral("Cannot write %1").arg(download));
    } else if (!requestOk || code != 200) {
        FailedRequest(QStringLiteral("The import download"));
    } else if (!written) {
        Failed(TTransferFault::Local, QStringLiteral("Cannot write %1").arg(download));
    } else if (QFileInfo(download).size() == 0) {
        // A 200 answer without content means there is nothing to import. The method still returns
        // false, and callers tell this case apart by NoData.
        Failed(TTransferFault::NoData, QStringLiteral("No new import data"));
    } else {
        // A MaxImportSize of 0 or more overrides the computed limit; a negative one selects it,
        // based on the target's folder.
        const qint64 limit =
            MaxImportSize >= 0 ? MaxImportSize : ImportSizeLimit(QFileInfo(ImportFile).absolutePath());
        QString error;
        ok = DecompressFileTo(download, ImportFile, &error, limit);
        if (!ok) {
            // Matches the text of the decompression error, so a changed wording there would turn
            // TooLarge into Damaged.
            const bool tooLarge = error.contains(QLatin1String("more than the allowed"));
            Failed(tooLarge ? TTransferFault::TooLarge : TTransferFault::Damaged,
                   QStringLiteral("The import data is damaged or too large (limit %1 bytes): %2").arg(limit).arg(error));
        }
    }
    // Runs on success and failure alike, after the file has been closed.
    QFile::remove(download);
    return ok;
}

bool TDataTransfer::UploadExportData(bool blobModus, const QString& blobKey) {
    if (WebToolsURL.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address is configured"));
        return false;
    }
    SetConfigurationCookies();
    Fault = TTransferFault::None;
    Status = 0;
    // A blobKey passed without blobModus is ignored.
    if (blobModus) {
        SetCookie(QStringLiteral("BlobModus"), QStringLiteral("1"));
        if (!blobKey.isEmpty())
            SetCookie(QStringLiteral("BlobKey"), blobKey);
    }
    const bool sent = HTTPClient->PostMultipart(GetTransferURL(), {}, {ExportFile}, nullptr);
    // The blob cookies belong to this one upload only.
    HTTPClient->RemoveCookie(QStringLiteral("BlobModus"));
    HTTPClient->RemoveCookie(QStringLiteral("BlobKey"));
    // With no response and no export file on disk, the cause is local; without this test it would
    // be reported as Offline.
    if (!sent && HTTPClient->GetResponseCode() == 0 && !QFileInfo(ExportFile).isFile()) {
        Status = 0;
        Failed(TTransferFault::Local, HTTPClient->GetHTTPErrorMsg());
        return false;
    }
    if (!sent || HTTPClient->GetResponseCode() != 200) {
        FailedRequest(QStringLiteral("The upload"));
        return false;
    }
    Status = 200;
    Fault = TTransferFault::None;
    return true;
}

QString TDataTransfer::DownloadGeocodingData(const QString& license) {
    if (WebToolsURL.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address is configured"));
        return {};
    }
    SetLicenseCookies(license);
    const QString body = HTTPClient->Get(GetGeocodingURL());
    // Only a missing answer records an error text here. The body is returned whatever the status
    // code.
    if (HTTPClient->GetResponseCode() == 0)
        OwnError = HTTPClient->GetHTTPErrorMsg();
    return body;
}

bool TDataTransfer::UploadGeocodingData(const QString& license, const QString& tableFlag, const QString& id,
                                        const QString& gps, const QString& quality) {
    if (WebToolsURL.isEmpty()) {
        Failed(TTransferFault::Offline, QStringLiteral("No portal address is configured"));
        return false;
    }
    SetLicenseCookies(license);
    QStringList values;
    // The copy is needed because replace changes the string in place. With gps "52.5,13.4" the
    // fields are __1=52.5, __2=13.4, then tableFlag, id and quality as __3 to __5. With an empty
    // gps, tableFlag moves up to __1.
    if (!gps.isEmpty())
        values = QString(gps).replace(QLatin1Char(','), QLatin1Char('\n')).split(QLatin1Char('\n'));
    values << tableFlag << id << quality;
    // The numbering follows the order of values. Each value is inserted last, so a "%1" inside it
    // is not replaced.
    QStringList fields;
    for (int i = 0; i < values.size(); ++i)
        fields.append(QStringLiteral("__%1=%2").arg(i + 1).arg(values.at(i)));
    HTTPClient->Post(GetGeocodingURL(), fields);
    // Any HTTP answer counts as delivered, whatever its status code.
    if (HTTPClient->GetResponseCode() == 0) {
        OwnError = HTTPClient->GetHTTPErrorMsg();
        return false;
    }
    return true;
}
