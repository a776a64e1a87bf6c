#pragma once
// The client side of the portal protocol: connectivity check, enrolment, import
// download, export and file upload, geocoding download and upload. One object per
// cycle, used by the thread that created it. Identification travels in cookies
// whose values are compressed-hex texts; they are registered for WebToolsURL and
// so go with every later request of the object below that address.
#include <QString>
#include <memory>

class THTTPNetClient;

// Why the last exchange failed, as far as the device can tell.
enum class TTransferFault {
    None,        // the exchange succeeded
    Offline,     // no answer: no network, portal unreachable, connection dropped
    TLS,         // the secure connection failed (certificate, host name, handshake)
    Refused,     // the portal answered 4xx: it will not take this request as it is
    PortalError, // the portal answered 5xx or something that is no valid answer
    NoData,      // the import download answered 200 with an empty body: nothing new
    Damaged,     // the import download is no complete zlib stream
    TooLarge,    // the import download inflates beyond the size allowed
    Local,       // a file of the device could not be read or written
};

class TDataTransfer {
public:
    TDataTransfer();
    ~TDataTransfer();
    TDataTransfer(const TDataTransfer&) = delete;
    TDataTransfer& operator=(const TDataTransfer&) = delete;

    // The portal base address of this installation (TAMBER_PORTAL_URL, with a
    // trailing "/"); empty when no portal is configured.
    static QString DefaultPlatformURL();
    // The most an import database downloaded into folder may inflate to: half the
    // free space there, and at most TAMBER_MAX_IMPORT_MB megabytes (default 1024).
    static qint64 ImportSizeLimit(const QString& folder);

    // GET WebToolsURL: a 200 answer of at least two lines fills ServerTime and
    // IPAddress and gives true; anything else clears both and gives false.
    bool UploadPossible();
    // Enrolment request (cookies IniFile, Configuration, Name; an empty multipart
    // POST). True when the portal answered 200.
    bool RegisterMDevice();
    // GET the transfer URL. Only a 200 answer whose body is a complete zlib stream
    // counts: it is inflated to a temporary file that then replaces ImportFile.
    // Anything else leaves ImportFile untouched (no file when there was none); so
    // does a stream that inflates beyond MaxImportSize.
    bool DownloadImportData();
    // POST ExportFile as the one multipart file part "__1" to the transfer URL;
    // true on a 200 answer. The blob cookies are dropped again afterwards.
    bool UploadExportData(bool blobModus, const QString& blobKey);
    QString DownloadGeocodingData(const QString& license);
    // Form fields "__1".."__5": latitude, longitude (from GPS "lat,lon"), table
    // flag, id, quality. True when the portal answered.
    bool UploadGeocodingData(const QString& license, const QString& tableFlag, const QString& id, const QString& gps,
                             const QString& quality);

    QString GetTransferURL() const { return WebToolsURL + QStringLiteral("/transfer"); }
    QString GetGeocodingURL() const { return WebToolsURL + QStringLiteral("/geocoding"); }
    // The last failure's message (the HTTP client's, or a check of this class).
    QString ErrorMsg() const;
    // The class of the last exchange's failure (None after a success) and the
    // portal's status code (0 without an answer).
    TTransferFault LastFault() const { return Fault; }
    int LastStatus() const { return Status; }

    std::unique_ptr<THTTPNetClient> HTTPClient;
    QString PlatformURL;
    QString WebToolsURL;
    QString AConfiguration;
    QString AName;
    QString IniFile;
    QString ImportFile;
    // Inflated size allowed for the import; -1: ImportSizeLimit of ImportFile's folder.
    qint64 MaxImportSize = -1;
    QString ExportFile;
    QString ServerTime;
    QString IPAddress;

private:
    void SetCookie(const QString& name, const QString& value);
    void SetConfigurationCookies();
    void SetLicenseCookies(const QString& license);
    // Records the failure of a request that went out: no answer, or a status other than 200.
    void FailedRequest(const QString& what);
    void Failed(TTransferFault fault, const QString& msg);
    QString OwnError;
    TTransferFault Fault = TTransferFault::None;
    int Status = 0;
};
