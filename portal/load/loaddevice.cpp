/*
 * Plays one device against the portal for a load test: RunLoadDevice enrols it and then repeats
 * cycles until stop is set. A cycle checks the server, uploads queued rows, at intervals also a
 * photo, downloads the import and at intervals answers a geocoding job. Each request runs through
 * timed, which records its duration and result in the shared TLoadStats; rows and files are
 * acknowledged there only after a complete answer with status 200. Connections last for the
 * enrolment or for one cycle, while TDevice carries row numbers and rows to repeat from cycle to
 * cycle.
 */
#include "portal/load/loaddevice.h"

#include "common/zlib.h"
#include "portal/sqlitedb.h"

#include <QDateTime>
#include <QMap>
#include <QUuid>
#include <chrono>
#include <curl/curl.h>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// The write callback for libcurl; user is the QByteArray set as CURLOPT_WRITEDATA. Returning a
// count other than the one received would make curl abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

// Ok speaks only of the transfer: an answer with status 500 has Ok true and Error filled. Success
// therefore takes both Ok and Status 200, as timed tests it.
struct TReply {
    bool Ok = false; // a complete answer arrived
    long Status = 0;
    QByteArray Body;
    QString Error;
};

// One connection's worth of requests (the handle keeps the connection).
class TConnection {
public:
    // Keeps a reference to setup, which must outlive the connection.
    TConnection(const TLoadSetup& setup) : Setup(setup), Curl(curl_easy_init()) {}
    ~TConnection() {
        if (Curl)
            curl_easy_cleanup(Curl);
    }
    // A copy would clean up the same curl handle twice.
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    // Sends one request and waits for its end. With multipart it is a multipart POST, which has no
    // parts when part is null; otherwise a form makes it a URL-encoded POST, and without either it
    // is a GET. Cookie values travel as the hex text of their compressed form.
    TReply Send(const QString& url, const QMap<QString, QString>& cookies, const QByteArray* part = nullptr,
                const QString& partName = {}, bool multipart = false, const QByteArray* form = nullptr) {
        TReply r;
        // Clears the previous request's options, including pointers to buffers that no longer
        // exist, but keeps the open connection for reuse.
        curl_easy_reset(Curl);
        const QByteArray u = url.toUtf8();
        QByteArray cookieText;
        for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
            cookieText += (cookieText.isEmpty() ? "" : "; ") + it.key().toLatin1() + '=' +
                          CompressTextToHex(it.value()).toLatin1();
        const QByteArray ca = Setup.CaFile.toUtf8();
        curl_easy_setopt(Curl, CURLOPT_URL, u.constData());
        // Without this, curl may use signals for timeouts, which does not work well with several
        // threads.
        curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(Curl, CURLOPT_CAINFO, ca.constData());
        // Limits the whole request from connecting to the last byte, not a single read.
        curl_easy_setopt(Curl, CURLOPT_TIMEOUT_MS, Setup.TimeoutMs);
        curl_easy_setopt(Curl, CURLOPT_COOKIE, cookieText.constData());
        curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &r.Body);
        curl_mime* mime = nullptr;
        if (multipart) {
            mime = curl_mime_init(Curl);
            if (part) {
                curl_mimepart* p = curl_mime_addpart(mime);
                curl_mime_name(p, "__1");
                // curl copies the file name and the data, so the temporary from toUtf8 may end
                // with this statement.
                curl_mime_filename(p, partName.toUtf8().constData());
                curl_mime_data(p, part->constData(), static_cast<size_t>(part->size()));
            }
            curl_easy_setopt(Curl, CURLOPT_MIMEPOST, mime);
        } else if (form) {
            // curl does not copy the form, so it must live until curl_easy_perform returns. The
            // explicit size keeps curl from measuring it with strlen.
            curl_easy_setopt(Curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form->size()));
            curl_easy_setopt(Curl, CURLOPT_POSTFIELDS, form->constData());
        }
        const CURLcode rc = curl_easy_perform(Curl);
        // The transfer reads from the mime structure, so it can be freed only afterwards.
        if (mime)
            curl_mime_free(mime);
        // Without any answer the status stays 0, so a test for 200 also fails on a connection
        // error.
        curl_easy_getinfo(Curl, CURLINFO_RESPONSE_CODE, &r.Status);
        r.Ok = rc == CURLE_OK;
        if (!r.Ok)
            r.Error = QString::fromUtf8(curl_easy_strerror(rc));
        else if (r.Status != 200)
            r.Error = QStringLiteral("status %1: %2").arg(r.Status).arg(QString::fromUtf8(r.Body.left(120)).trimmed());
        return r;
    }

private:
    const TLoadSetup& Setup;
    CURL* Curl;
};

struct TRow {
    qint64 Id = 0, MOrder = 0;
    int DType = 0;
    QString Value1, Created;
};

// An export database as the client builds it: the template with the rows.
QByteArray exportDb(const TLoadSetup& setup, qint64 mdevice, const QVector<TRow>& rows, const QByteArray& blob) {
    TPortalSqlite db;
    if (!db.OpenImage(setup.ExportTemplate))
        return {};
    // An export holds the device number as plain text, whereas importIdentity has to decode the
    // compressed hex of an import.
    db.Exec(QStringLiteral("UPDATE SysData SET SysValue=?1 WHERE Id=1"), {QString::number(mdevice)});
    db.Exec(QStringLiteral("UPDATE SysData SET SysValue='51.05,13.73' WHERE Id=114"));
    db.Exec(QStringLiteral("BEGIN"));
    for (const TRow& r : rows)
        db.Exec(QStringLiteral("INSERT INTO MExport(Id,MOrder,DType,Offset1,Offset2,Value1,Status,Employee,Device,"
                               "Created) VALUES(?1,?2,?3,0,0,?4,'1',501,?5,?6)"),
                {r.Id, r.MOrder, r.DType, r.Value1, mdevice, r.Created});
    // Only the first row gets the file's bytes. The file upload passes the photo as its single
    // row; the queue upload passes an empty blob and skips this.
    if (!blob.isEmpty() && !rows.isEmpty())
        db.Exec(QStringLiteral("UPDATE MExport SET BlobData=?1 WHERE Id=?2"), {blob, rows.first().Id});
    db.Exec(QStringLiteral("COMMIT"));
    return db.Image();
}

// SysData 1 and 7 (device and configuration number) of a compressed import.
bool importIdentity(const QByteArray& compressed, qint64& mdevice, QString& configuration) {
    const auto plain = DecompressBytes(compressed);
    if (!plain)
        return false;
    TPortalSqlite db;
    if (!db.OpenImage(*plain))
        return false;
    const auto sys = [&db](int id) {
        return HexToDecompressedText(
            db.Scalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=?1"), {id}).toString());
    };
    const auto one = sys(1), seven = sys(7);
    if (!one || !seven)
        return false;
    // Text that is not a number converts to 0, which the last test rejects. Both outputs may
    // already be changed when false is returned.
    mdevice = one->toLongLong();
    configuration = *seven;
    return mdevice > 0 && !configuration.isEmpty();
}

// Keeps what must last longer than a connection. The Guid is made once, so repeated enrolment
// attempts offer the same one, and NextRow only grows, so a row id is never given twice by one
// device.
class TDevice {
public:
    TDevice(int index, const TLoadSetup& setup, TLoadStats& stats)
        : Index(index), Setup(setup), Stats(stats), Guid(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {
    }

    // Requests go round the endpoints: the next one may reach another process.
    // A cycle's requests share its connection, so they reach one process, as
    // behind a proxy; the next cycle goes to the next process. (Enrolment and the
    // first download go to different ones.)
    QString endpoint() { return Setup.Endpoints[(Index + Cycle + Shift) % Setup.Endpoints.size()]; }

    // Records the reply as request returns it, so a request can turn its own reply into a failure
    // first, as the import download in cycle does.
    TReply timed(TLoadKind kind, const std::function<TReply()>& request) {
        const auto start = Clock::now();
        TReply r = request();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        Stats.Record(kind, ms, r.Ok && r.Status == 200, r.Error);
        return r;
    }

    // Takes two requests: an empty multipart POST under the Guid, then a download whose import
    // yields MDevice and Configuration, which the cycles need. If either fails the result is false
    // and the caller starts over with the POST.
    bool enrol(TConnection& c) {
        const QMap<QString, QString> cookies = {{"IniFile", "registration.ini"},
                                                {"Configuration", Guid},
                                                {"Name", QStringLiteral("Gerät %1 (Lasttest)").arg(Index)}};
        if (timed(TLoadKind::Enrol, [&] {
                return c.Send(endpoint() + "/transfer", cookies, nullptr, {}, true);
            }).Status != 200)
            return false;
        // Moves the download to the next endpoint: with three endpoints, device 0 enrols at number
        // 0 and downloads from number 1.
        ++Shift;
        const TReply r = timed(TLoadKind::Import, [&] {
            return c.Send(endpoint() + "/transfer", {{"IniFile", "demo.ini"}, {"Configuration", Guid}});
        });
        return r.Status == 200 && importIdentity(r.Body, MDevice, Configuration);
    }

    void cycle(TConnection& c) {
        // Counted up before the first request, so one cycle sees the same number in endpoint() and
        // in the interval tests below.
        ++Cycle;
        const QMap<QString, QString> cookies = {{"IniFile", "demo.ini"}, {"Configuration", Configuration}};
        timed(TLoadKind::Check, [&] { return c.Send(endpoint(), {}); });

        // The queue: the rows of the last upload again (a repeat is normal:
        // every cycle sends what is queued) and the new ones.
        QVector<TRow> rows = LastRows;
        // Kept apart from rows because only the new rows are repeated after a successful upload.
        QVector<TRow> fresh;
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        // Braced values are evaluated left to right, so the order number already uses the new row
        // id: row 13 belongs to order 10001 + 1 = 10002.
        for (int i = 0; i < Setup.RowsPerUpload; ++i)
            fresh.append(
                {++NextRow, 10001 + (NextRow % 12), 1001, QStringLiteral("Wert %1/%2").arg(Index).arg(NextRow), now});
        // The value is 2 in even cycles and 3 in odd ones, and the order follows the cycle: cycle
        // 5 sends 3 for order 10006.
        if (Setup.StatusEvery > 0 && Cycle % Setup.StatusEvery == 0)
            fresh.append({++NextRow, 10001 + (Cycle % 12), 1, QString::number(2 + Cycle % 2), now});
        TRow photo;
        const bool withPhoto = Setup.FileEvery > 0 && Cycle % Setup.FileEvery == 0;
        if (withPhoto) {
            // This row goes into the queue without its file; the bytes follow in a separate upload
            // below under the same row id.
            photo = {++NextRow, 10001 + (NextRow % 12), 50, QStringLiteral("C:\\Fotos\\foto_%1.jpg").arg(NextRow), now};
            fresh.append(photo);
        }
        rows += fresh;
        const QByteArray queue = CompressBytes(exportDb(Setup, MDevice, rows, {}));
        const TReply up = timed(TLoadKind::Upload, [&] {
            return c.Send(endpoint() + "/transfer", cookies, &queue, QStringLiteral("export.sdb"), true);
        });
        if (up.Ok && up.Status == 200) {
            // The repeated rows are acknowledged again along with the new ones. With five new rows
            // per cycle, the first upload sends 5 and the second 10; if the second fails the third
            // sends 15, and once that succeeds the fourth is back to 10.
            QVector<qint64> ids;
            for (const TRow& r : rows)
                ids << r.Id;
            Stats.AckRows(MDevice, ids);
            LastRows = fresh;
        } else {
            LastRows = rows; // sent again next time
        }

        if (withPhoto) {
            // Device and row number make each file's content different, and the filler letter
            // follows the row id: 27 gives 'b'.
            QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
            jpeg += QByteArray::number(MDevice) + '/' + QByteArray::number(photo.Id);
            jpeg += QByteArray(Setup.FileBytes, static_cast<char>('a' + photo.Id % 26));
            const QByteArray one = exportDb(Setup, MDevice, {photo}, jpeg);
            QMap<QString, QString> blobCookies = cookies;
            blobCookies.insert(QStringLiteral("BlobModus"), QStringLiteral("1"));
            // Photo row 13 of order 10002 gets the key "10002 - 13".
            blobCookies.insert(QStringLiteral("BlobKey"), QStringLiteral("%1 - %2").arg(photo.MOrder).arg(photo.Id));
            const TReply f = timed(TLoadKind::File, [&] {
                return c.Send(endpoint() + "/transfer", blobCookies, &one, QStringLiteral("mblob_export.sdb"), true);
            });
            if (f.Ok && f.Status == 200)
                Stats.AckFile(MDevice, photo.Id);
        }

        // A complete 200 answer below 1000 bytes is counted as a failed import. The reply is
        // changed inside the lambda so that timed records the failure.
        timed(TLoadKind::Import, [&] {
            TReply r = c.Send(endpoint() + "/transfer", cookies);
            if (r.Ok && r.Status == 200 && r.Body.size() < 1000) {
                r.Ok = false;
                r.Error = QStringLiteral("import of %1 bytes").arg(r.Body.size());
            }
            return r;
        });

        if (Setup.GeoEvery > 0 && Cycle % Setup.GeoEvery == 0) {
            const QMap<QString, QString> license = {{"IniFile", "demo.ini"},
                                                    {"License", QString::number(Setup.Tenant)}};
            const TReply job = timed(TLoadKind::GeoGet, [&] { return c.Send(endpoint() + "/geocoding", license); });
            const QStringList lines = QString::fromUtf8(job.Body).split(QStringLiteral("\r\n"));
            if (job.Status == 200 && lines.size() > 7) {
                // Each device sends its own coordinate: device 5 gives 51.40005 and 13.70005. The
                // last arg call fills both texts in one pass, so a percent sign in the first is
                // not taken for a placeholder.
                const QByteArray form = QStringLiteral("__1=51.%1&__2=13.%2&__3=%3&__4=%4&__5=2047")
                                            .arg(40000 + Index)
                                            .arg(70000 + Index)
                                            .arg(lines[7], lines[0])
                                            .toUtf8();
                timed(TLoadKind::GeoPost,
                      [&] { return c.Send(endpoint() + "/geocoding", license, nullptr, {}, false, &form); });
            }
        }
    }

    int Index;
    const TLoadSetup& Setup;
    TLoadStats& Stats;
    QString Guid, Configuration;
    qint64 MDevice = 0;
    qint64 NextRow = 0;
    int Cycle = 0;
    int Shift = 0;
    QVector<TRow> LastRows;
};

} // namespace

void RunLoadDevice(int index, const TLoadSetup& setup, TLoadStats& stats, const std::atomic<bool>& stop) {
    TDevice device(index, setup, stats);
    {
        // One connection object serves all enrolment attempts and is closed before the first
        // cycle.
        TConnection c(setup);
        // Enrolment is retried like the registration screen would be.
        while (!stop && !device.enrol(c))
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // stop is tested only between cycles, so a running cycle and the pause after it are finished
    // first.
    while (!stop) {
        {
            // Closed at the end of the block, so the device holds no connection while it pauses.
            TConnection c(setup);
            device.cycle(c);
        }
        if (setup.PauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(setup.PauseMs));
    }
}
