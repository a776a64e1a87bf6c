#include "portaltestsupport.h"

#include "common/zlib.h"
#include "data/mobiledb.h"
#include "portal/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <curl/curl.h>

namespace {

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

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, static_cast<qsizetype>(size * n));
    return size * n;
}

} // namespace

bool MakeTestTls(const QString& dir, TTestTls& out, QString* error) {
    QFile ext(QDir(dir).filePath(QStringLiteral("san.ext")));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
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
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    QStringList cookies;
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
        if (!r.FileContent.isNull()) {
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "__1");
            curl_mime_filename(part, fileName.constData());
            curl_mime_data(part, r.FileContent.constData(), static_cast<size_t>(r.FileContent.size()));
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime);
    } else if (r.Method == QLatin1String("POST")) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.FormBody.constData());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.FormBody.size()));
    }
    if (r.TimeoutMs > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, r.TimeoutMs);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.Body);
    a.Code = curl_easy_perform(c);
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.Status);
    if (mime)
        curl_mime_free(mime);
    curl_easy_cleanup(c);
    return a;
}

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
        for (const TTestRow& t : rows)
            db.Exec(QStringLiteral("INSERT INTO MExport(Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Status,Employee,"
                                   "Device,Created) VALUES(?1,?2,?3,0,0,?4,?5,?6,501,?7,?8)"),
                    {t.Id, t.MOrder, t.DType, t.Value1, t.Value2.isEmpty() ? QVariant() : QVariant(t.Value2), t.Status,
                     mdevice, t.Created});
        if (!blob.isNull() && !rows.isEmpty())
            db.Exec(QStringLiteral("UPDATE MExport SET BlobData=?1 WHERE Id=?2"), {blob, rows.first().Id});
        db.ExecScript(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    }
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
