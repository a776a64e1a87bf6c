// The day-end upload: 200 photos of 3 MB and 2,000 values queued on a ready
// device, sent by one transfer cycle (DataSave + DataTransfer: the queue export,
// one upload per photo, the import download) to the reference portal over HTTPS on
// 127.0.0.1, against curl sending the same 200 photos to the same portal in one
// process over one kept-alive connection (each as the one-row database a file
// upload carries, prepared beforehand; the curl run carries no queue export and
// no import download, which favours the reference). The portal runs as a process
// of its own, so the CPU time and peak memory reported are the client's.
// Usage: bench_net_dayend [runs] [photos] [MB per photo]   (3, 200, 3)
#include "common/zlib.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "net/datatransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using Bench::Median;
using Bench::CpuSeconds;
using Bench::StatusKb;
using Bench::ResetPeak;





// A photo-sized file: a JPEG start and end around random bytes (the portal keeps files as they come).
bool WritePhoto(const QString& path, qint64 bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    f.write("\xFF\xD8\xFF\xE0", 4);
    for (qint64 left = bytes - 6; left > 0; left -= chunk.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        f.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    }
    f.write("\xFF\xD9", 2);
    return f.error() == QFile::NoError;
}

struct TPortal {
    QProcess Proc;
    QString Url, Ca;
    bool Start(const QString& dir, const QString& exe, const QString& scenario) {
        QProcess mk;
        mk.start(QStringLiteral("bash"), {QStringLiteral(TAMBER_SOURCE_DIR "/scripts/make-certs"), dir + "/certs"});
        if (!mk.waitForFinished(120000) || mk.exitCode() != 0)
            return false;
        Ca = dir + "/certs/ca.pem";
        Proc.setProcessChannelMode(QProcess::SeparateChannels);
        Proc.start(exe, {"serve", "--data", dir + "/portal", "--scenario", scenario, "--https", "--cert",
                         dir + "/certs/server.pem", "--key", dir + "/certs/server.key", "--port", "0",
                         "--auto-approve", "--quiet"});
        QByteArray out;
        for (int i = 0; i < 300 && !out.contains('\n'); ++i) {
            Proc.waitForReadyRead(100);
            out += Proc.readAllStandardOutput();
        }
        const QByteArray line = out.left(out.indexOf('\n'));
        if (!line.startsWith("listening on "))
            return false;
        Url = QString::fromUtf8(line.mid(13)).trimmed();
        return true;
    }
    ~TPortal() {
        Proc.terminate();
        if (!Proc.waitForFinished(5000))
            Proc.kill();
        Proc.waitForFinished(5000);
    }
};

int FilesStored(const QString& portalDir) {
    int n = 0;
    QDirIterator it(portalDir + "/files", QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

struct TDevice {
    std::unique_ptr<TMAppObject> App;
    QString Guid;
    QString Error;
    TDevice(const QString& dir, const QString& portalUrl) {
        App = std::make_unique<TMAppObject>(dir);
        App->SetSleeper(std::make_shared<TNoSleeper>());
        if (App->InitDB() != 1) {
            Error = "no fresh device";
            return;
        }
        Guid = App->GetSysValue(101);
        TDataTransfer t;
        t.WebToolsURL = portalUrl + "tools/webtools.dll";
        t.AConfiguration = Guid;
        t.AName = "Bench (Firma)";
        t.IniFile = "registration.ini";
        if (!t.RegisterMDevice()) {
            Error = "enrolment: " + t.ErrorMsg();
            return;
        }
        t.ImportFile = App->DBDataPath + "import.sdb";
        if (!t.DownloadImportData()) {
            Error = "import: " + t.ErrorMsg();
            return;
        }
        if (App->InitDB() != 4)
            Error = "device not ready";
    }
    ~TDevice() {
        if (App)
            App->WaitForDataTransferFinish();
    }
    QList<int> Orders() const {
        QList<int> ids;
        TMobileDB& db = *App->DB1;
        std::lock_guard g(db);
        const QString file = db.DataSource();
        db.Disconnect();
        sqlite3* s = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &s, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* q = nullptr;
            sqlite3_prepare_v2(s, "SELECT Id FROM MOrder ORDER BY Id", -1, &q, nullptr);
            while (sqlite3_step(q) == SQLITE_ROW)
                ids << sqlite3_column_int(q, 0);
            sqlite3_finalize(q);
        }
        sqlite3_close(s);
        db.Connect();
        return ids;
    }
};

// A file upload's database: the one queue row of a photo with the file in BlobData.
bool WriteFileUpload(const QString& db, qint64 id, int order, const QString& photo) {
    {
        TMobileDB e(db);
        if (!e.CreateExportDB())
            return false;
        e.Disconnect();
    }
    QFile f(photo);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    sqlite3* s = nullptr;
    if (sqlite3_open(QFile::encodeName(db).constData(), &s) != SQLITE_OK)
        return false;
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(s,
                       "INSERT INTO MExport(Id,MOrder,DType,Offset1,Offset2,Value1,Status,Employee,Device,Created,"
                       "BlobData) VALUES(?,?,50,0,?,?,'1',1,1,datetime('now'),?)",
                       -1, &q, nullptr);
    sqlite3_bind_int64(q, 1, id);
    sqlite3_bind_int(q, 2, order);
    sqlite3_bind_int64(q, 3, id);
    const QByteArray name = photo.toUtf8();
    sqlite3_bind_text(q, 4, name.constData(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(q, 5, bytes.constData(), static_cast<int>(bytes.size()), SQLITE_STATIC);
    const bool ok = sqlite3_step(q) == SQLITE_DONE;
    sqlite3_finalize(q);
    sqlite3_close(s);
    return ok;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int photos = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const qint64 photoBytes = qint64(argc > 3 ? std::max(1, atoi(argv[3])) : 3) << 20;
    constexpr int kValues = 2000;

    QTemporaryDir tmp;
    TPortal portal;
    if (!portal.Start(tmp.path(), QStringLiteral(TAMBER_PORTAL_EXE), QStringLiteral(TAMBER_SOURCE_DIR "/scenarios/demo"))) {
        std::fprintf(stderr, "the portal did not start\n");
        return 1;
    }
    qputenv("TAMBER_CA_FILE", portal.Ca.toLocal8Bit());
    qputenv("TAMBER_PORTAL_URL", portal.Url.toLocal8Bit());

    std::vector<double> ours, ref, cpu;
    std::vector<long> peak;
    for (int run = 0; run < runs; ++run) {
        const QString dir = tmp.filePath(QStringLiteral("device%1").arg(run));
        TDevice device(dir, portal.Url);
        if (!device.Error.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(device.Error));
            return 1;
        }
        TMAppObject& a = *device.App;
        const QList<int> orders = device.Orders();
        if (orders.isEmpty())
            return 1;
        for (int i = 0; i < kValues; ++i) {
            a.MOrder = orders.at(i % orders.size());
            a.Offset1 = i / (orders.size() * 20);
            a.SetMData(10 + (i / orders.size()) % 20, QStringLiteral("Wert %1 – Zählerstand").arg(i));
        }
        QStringList files;
        for (int i = 1; i <= photos; ++i) {
            const QString path = a.FotoPath + QStringLiteral("foto%1.jpg").arg(i);
            if (!WritePhoto(path, photoBytes))
                return 1;
            a.MOrder = orders.at(i % orders.size());
            a.Offset1 = 0;
            a.Offset2 = i;
            a.SetMData(50, path);
            files << path;
        }
        a.Offset2 = 0;

        // The reference's payloads, from the same photos, before the client sends (and confirms) them.
        const QString refDir = tmp.filePath(QStringLiteral("curl%1").arg(run));
        QDir().mkpath(refDir);
        const QString cfg = refDir + "/curl.cfg";
        {
            QFile c(cfg);
            c.open(QIODevice::WriteOnly);
            const QString configuration = CompressTextToHex(device.Guid);
            const QString blobModus = CompressTextToHex(QStringLiteral("1"));
            for (int i = 0; i < files.size(); ++i) {
                const qint64 id = 900000 + run * 10000 + i;
                const QString db = refDir + QStringLiteral("/file%1.sdb").arg(i);
                if (!WriteFileUpload(db, id, orders.at(i % orders.size()), files.at(i)))
                    return 1;
                if (i > 0)
                    c.write("next\n");
                c.write(QStringLiteral("url = \"%1tools/webtools.dll/transfer\"\ncacert = \"%2\"\nsilent\noutput = \"/dev/null\"\n"
                                       "write-out = \"%{http_code}\\n\"\n"
                                       "cookie = \"IniFile=%3; Configuration=%4; BlobModus=%5; BlobKey=%6\"\n"
                                       "form = \"__1=@%7\"\n")
                            .arg(portal.Url, portal.Ca, CompressTextToHex(QStringLiteral("registration.ini")),
                                 configuration, blobModus, CompressTextToHex(QStringLiteral("%1 - %2").arg(orders.at(i % orders.size())).arg(id)), db)
                            .toUtf8());
            }
        }

        const int before = FilesStored(tmp.filePath("portal"));
        ResetPeak();
        const double cpu0 = CpuSeconds();
        QElapsedTimer t;
        t.start();
        a.DataSave(true, false);
        a.DataTransfer(true);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        cpu.push_back(CpuSeconds() - cpu0);
        peak.push_back(StatusKb("VmHWM:"));
        const int sent = FilesStored(tmp.filePath("portal")) - before;
        if (sent != photos) {
            std::fprintf(stderr, "the client's cycle stored %d of %d photos on the portal\n", sent, photos);
            return 1;
        }
        ours.push_back(ms);

        const int before2 = FilesStored(tmp.filePath("portal"));
        QProcess curl;
        curl.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer tc;
        tc.start();
        curl.start(QStringLiteral("curl"), {QStringLiteral("--config"), cfg});
        curl.waitForFinished(600000);
        ref.push_back(static_cast<double>(tc.nsecsElapsed()) / 1e6);
        const QByteArray codes = curl.readAllStandardOutput();
        if (codes.count("200") != photos || FilesStored(tmp.filePath("portal")) - before2 != photos) {
            std::fprintf(stderr, "curl: %d of %d answered 200: %s\n", int(codes.count("200")), photos,
                         curl.readAllStandardError().left(500).constData());
            return 1;
        }
        QDir(refDir).removeRecursively();
    }
    const double mo = Median(ours), mr = Median(ref);
    std::printf("day-end upload: %d photos of %lld MB and %d values over HTTPS to 127.0.0.1, median of %d\n", photos,
                static_cast<long long>(photoBytes >> 20), kValues, runs);
    std::printf("  transfer cycle     %9.1f ms   (CPU %.2f s, peak memory %.1f MB)\n", mo, Median(cpu),
                static_cast<double>(*std::max_element(peak.begin(), peak.end())) / 1024.0);
    std::printf("  curl, keep-alive   %9.1f ms\n  ratio              %9.2fx\n", mr, mo / mr);
    return 0;
}
