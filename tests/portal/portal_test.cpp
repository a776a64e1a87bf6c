// The reference portal over HTTPS with a CA made for the test: every exchange of
// the transfer protocol, the state it keeps, the fault switches, the command line
// and the scenario lint.
#include "portaltestsupport.h"

#include "common/zlib.h"
#include "portal/portalserver.h"
#include "portal/scenario.h"
#include "portal/scenariolint.h"
#include "portal/sqlitedb.h"
#include "portal/writebatcher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <curl/curl.h>
#include <limits>
#include <future>
#include <memory>
#include <thread>

namespace {

// The identity of the device most tests use. It is the key for enrolment and approval; later
// transfers use the configuration number the portal assigns.
const QString kGuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");

// Fills only what a simple report needs; the other fields, Status among them, keep the defaults of
// TTestRow. Tests that depend on status or creation time write the whole row out instead.
TTestRow row(qint64 id, qint64 order, int dtype, const QString& value1) {
    TTestRow r;
    r.Id = id;
    r.MOrder = order;
    r.DType = dtype;
    r.Value1 = value1;
    return r;
}

QString demoDir() {
    return qEnvironmentVariable("TAMBER_SOURCE_DIR") + QStringLiteral("/scenarios/demo");
}

// An import database answer opened for reading.
struct TImport {
    // Declared before Db, so it is destroyed after it: the database is closed by the time the
    // folder is removed.
    QTemporaryDir Dir;
    TPortalSqlite Db;
    // Unpacks the answer, writes it to a file and opens that. It may be called again on the same
    // object: the file is overwritten and later queries see the newer import, which several tests
    // use to compare successive downloads.
    bool Open(const QByteArray& compressed) {
        const auto plain = DecompressBytes(compressed);
        if (!plain)
            return false;
        const QString path = Dir.filePath(QStringLiteral("import.sdb"));
        QFile f(path);
        // A short write counts as a failure too; otherwise a full disk would surface later as a
        // puzzling database error.
        if (!f.open(QIODevice::WriteOnly) || f.write(*plain) != plain->size())
            return false;
        // Closing flushes QFile's buffer. Without it SQLite could open a file whose last bytes are
        // not written yet.
        f.close();
        return Db.Open(path, false);
    }
    // SysData holds its values as hex of compressed text, so they can't be compared in SQL. A
    // value that can't be decoded comes back as a marker text, which makes the failed comparison
    // show the reason.
    QString Sys(int id) {
        const auto v = HexToDecompressedText(
            Db.Scalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=?1"), {id}).toString());
        return v ? *v : QStringLiteral("<undecodable>");
    }
};

// The first line a child process prints, waiting at most 30 s for it.
QString firstLine(QProcess& p) {
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of at most a second so the three ways out are looked at again: a whole line
    // has arrived, 30 s are over, or the process has ended.
    while (!p.canReadLine() && clock.elapsed() < 30000 && p.state() == QProcess::Running)
        p.waitForReadyRead(1000);
    // Without a complete line, whatever was printed is returned, so the failed check in the caller
    // can show it.
    return QString::fromUtf8(p.canReadLine() ? p.readLine() : p.readAll()).trimmed();
}

// Runs the portal's command line to its end (at most 60 s).
struct TCliRun {
    // Stays -1 when the program had to be killed or crashed, so a check for exit code 0 or 1 fails
    // in both cases.
    int Exit = -1;
    QString Out, Err;
};
TCliRun runCli(const QStringList& args) {
    QProcess p;
    // The path of the portal program is a macro set by the build.
    p.start(QStringLiteral(TAMBER_PORTAL_EXE), args);
    TCliRun r;
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Gives the killed process time to end, so the QProcess is not destroyed while its child
        // still runs.
        p.waitForFinished(5000);
        r.Err = QStringLiteral("did not end within 60 s");
        return r;
    }
    // The exit code has a meaning only after a normal exit; a crash is mapped to -1.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err += QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace

// Each test gets a new data folder and a portal started on it by init(). The helpers below send
// what a device would send, over HTTPS, and the tests then compare the answer with the portal's
// state, which they reach directly because the portal runs in this process. Tests that need other
// limits call restart() first.
class TestPortal : public QObject {
    Q_OBJECT

    QTemporaryDir TlsDir;
    TTestTls Tls;
    std::unique_ptr<QTemporaryDir> DataDir;
    // Declared after DataDir so that it is destroyed before it, even if cleanup() did not run.
    std::unique_ptr<TPortalServer> Server;

    // Asked of the running portal at each call, so it is still right after restart() has replaced
    // the portal. A URL kept from before a restart may not be.
    QString url(const QString& tail = {}) const { return Server->webToolsUrl() + tail; }

    // Trusts only the CA made for this run, so each request also checks that the portal presents
    // the right certificate chain.
    TCurlAnswer send(TCurlRequest r) { return CurlSend(r, Tls.CaFile); }

    // An enrolment is a multipart POST to the transfer address without a file. It is told from an
    // upload by its cookies: registration.ini as the IniFile, and the Name cookie with the company
    // in brackets.
    TCurlAnswer enrol(const QString& guid, const QString& name) {
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        r.Method = QStringLiteral("POST");
        r.Multipart = true;
        r.Cookies = {{"IniFile", "registration.ini"}, {"Configuration", guid}, {"Name", name}};
        return send(r);
    }

    // Takes either the configuration number or, for a device that has not yet learned its number,
    // the GUID it enrolled with.
    TCurlAnswer download(const QString& configuration) {
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        r.Cookies = {{"IniFile", "demo.ini"}, {"Configuration", configuration}};
        return send(r);
    }

    // Queue and file uploads go to the same address; the BlobModus cookie decides which it is. The
    // key is sent only with a file upload. The body must already have the right form: compressed
    // for a queue, the plain database for a file.
    TCurlAnswer upload(const QString& configuration, const QByteArray& body, bool blob = false,
                       const QString& key = {}) {
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        r.Method = QStringLiteral("POST");
        r.Multipart = true;
        r.FileContent = body;
        r.FileName = blob ? QStringLiteral("mblob_export.sdb") : QStringLiteral("export.sdb");
        r.Cookies = {{"IniFile", "demo.ini"}, {"Configuration", configuration}};
        if (blob) {
            r.Cookies.insert(QStringLiteral("BlobModus"), QStringLiteral("1"));
            if (!key.isEmpty())
                r.Cookies.insert(QStringLiteral("BlobKey"), key);
        }
        return send(r);
    }

    // An enrolled and approved device; returns its configuration number.
    TPortalDevice approvedDevice() {
        // The device is approved but has not downloaded anything, so it holds no orders yet. A
        // test that expects a status report to take effect has to call download() first.
        enrol(kGuid, QStringLiteral("Max Mustermann (Stadtwerke)"));
        Server->state().Approve(kGuid, 0);
        const auto d = Server->state().FindDevice(kGuid);
        return d ? *d : TPortalDevice();
    }

    // The table name goes into the statement as text, so pass only constants. The query runs under
    // the state lock because the portal's threads use the same connection.
    int rowCount(const QString& table) {
        std::lock_guard guard(Server->state().Lock());
        return Server->state().Db().Scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }

private slots:
    void initTestCase() {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        QString error;
        QVERIFY2(MakeTestTls(TlsDir.path(), Tls, &error), qPrintable(error));
    }

    // The base for all portals in this class; a test changes single fields and hands the result to
    // restart(). Although it stands among the slots, Qt Test does not run it, since only slots
    // that return void and take no arguments count as tests.
    TPortalOptions options() const {
        TPortalOptions o;
        o.DataDir = DataDir->path();
        o.ScenarioDir = demoDir();
        o.Https = true;
        o.CertFile = Tls.CertFile;
        o.KeyFile = Tls.KeyFile;
        o.LogToStderr = false;
        return o;
    }

    // The test's server again, with other options.
    bool restart(const TPortalOptions& o) {
        // The old portal must be gone before the new one starts, because both work on the same
        // data folder. The folder itself is kept, with what it holds.
        Server.reset();
        Server = std::make_unique<TPortalServer>(o);
        QString error;
        if (!Server->start(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    // What is left in the portal's tmp folder. Tests expect an empty list after refused and after
    // accepted uploads alike, so neither path may leave a file behind. Hidden files are included.
    QStringList scratchFiles() const {
        return QDir(QDir(DataDir->path()).filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden);
    }

    // Runs before each test and again before each row of a table, so rows can't influence one
    // another through stored state.
    void init() {
        DataDir = std::make_unique<QTemporaryDir>();
        Server = std::make_unique<TPortalServer>(options());
        QString error;
        QVERIFY2(Server->start(&error), qPrintable(error));
        QVERIFY(Server->port() > 0);
    }

    void cleanup() {
        // Stops the portal before its data folder is deleted under it.
        Server.reset();
        DataDir.reset();
    }

    void connectivityCheckAnswersTimeAndAddress() {
        TCurlRequest r;
        // The bare address without a path is the connectivity check.
        r.Url = url();
        const TCurlAnswer a = send(r);
        QCOMPARE(a.Code, int(CURLE_OK));
        QCOMPARE(a.Status, 200L);
        // Empty parts are dropped, so a line break at the end of the answer does not count as a
        // third line.
        const QStringList lines = QString::fromUtf8(a.Body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"))
                    .match(lines[0])
                    .hasMatch());
        // The second line is the address the portal sees the caller under; here that is the
        // loopback address.
        QCOMPARE(lines[1], QStringLiteral("127.0.0.1"));
    }

    void enrolmentWaitsForApprovalThenDelivers() {
        const TCurlAnswer e = enrol(kGuid, QStringLiteral("Max Mustermann (Stadtwerke)"));
        QCOMPARE(e.Status, 200L);
        auto d = Server->state().FindDevice(kGuid);
        QVERIFY(d);
        // The Name cookie is taken apart at the brackets: the text before them is the name, the
        // text inside them the company.
        QCOMPARE(d->Name, QStringLiteral("Max Mustermann"));
        QCOMPARE(d->Company, QStringLiteral("Stadtwerke"));
        QVERIFY(!d->Approved);

        // Not approved yet: an empty answer means nothing new.
        TCurlAnswer a = download(kGuid);
        QCOMPARE(a.Status, 200L);
        QVERIFY(a.Body.isEmpty());

        QVERIFY(Server->state().Approve(kGuid, 0));
        a = download(kGuid); // still the registration cookies
        QCOMPARE(a.Status, 200L);
        TImport imp;
        QVERIFY(imp.Open(a.Body));
        // The import tells the device who it is: its number (1), its tenant (5), the ini name (6),
        // its configuration number (7) and the portal's address (8).
        QCOMPARE(imp.Sys(1), QString::number(d->MDevice));
        QCOMPARE(imp.Sys(5), QStringLiteral("4711"));
        QCOMPARE(imp.Sys(6), QStringLiteral("demo.ini"));
        QCOMPARE(imp.Sys(7), d->Configuration);
        QCOMPARE(imp.Sys(8), url());
        // Counts the exceptions: among the entries below 100, none that has a value may carry a
        // status other than 2.
        QCOMPARE(imp.Db
                     .Scalar(QStringLiteral("SELECT COUNT(*) FROM SysData WHERE Id<100 AND SysValue IS NOT NULL "
                                            "AND Status<>2"))
                     .toInt(),
                 0);
        // The device's own import check.
        QVERIFY(imp.Db
                    .Scalar(QStringLiteral("SELECT COUNT(*) FROM MApplication WHERE Application=0 AND Mask=0 AND "
                                           "CType>3099"))
                    .toInt() > 6);
        // The bound is a minimum, so the demo scenario may grow without breaking this test.
        QVERIFY(imp.Db.Scalar(QStringLiteral("SELECT COUNT(*) FROM MOrder")).toInt() >= 60);

        // Later transfers identify by the configuration number.
        a = download(d->Configuration);
        QVERIFY(!a.Body.isEmpty());
        // A number no device has is an error on download, unlike a device waiting for approval,
        // which gets 200 with an empty body.
        QCOMPARE(download(QStringLiteral("999999")).Status, 404L);
    }

    void autoApproveDeliversAtOnce() {
        // With the switch on, enrolling is enough: the download that follows at once, still by
        // GUID, already carries an import.
        Server->setAutoApprove(true);
        enrol(kGuid, QStringLiteral("- (-)"));
        TImport imp;
        QVERIFY(imp.Open(download(kGuid).Body));
        QCOMPARE(imp.Sys(1), QString::number(Server->state().FindDevice(kGuid)->MDevice));
    }

    void queueUploadStoresRowsOnceAndAppliesOrderStatus() {
        const TPortalDevice d = approvedDevice();
        QVERIFY(!download(d.Configuration).Body.isEmpty()); // the device holds the orders
        QTemporaryDir tmp;
        const QVector<TTestRow> rows = {{1, 10001, 1, "2", {}, "1", "2024-05-06 10:00:00"},
                                        {2, 10001, 1001, "12345678", {}, "1", "2024-05-06 10:01:00"},
                                        {3, 10001, 4, "07.05.2024 09:30", {}, "1", "2024-05-06 10:02:00"}};
        // Built once and sent twice, so both uploads are the same bytes.
        const QByteArray exportDb = CompressBytes(MakeExportDb(tmp.path(), rows, d.MDevice));
        QCOMPARE(upload(d.Configuration, exportDb).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("ExportRow")), 3);
        // The whole queue again (as every cycle sends it): nothing new.
        QCOMPARE(upload(d.Configuration, exportDb).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("ExportRow")), 3);
        // Each accepted upload is recorded in Export, whether or not it brought new rows.
        QCOMPARE(rowCount(QStringLiteral("Export")), 2);
        // A changed status of a known row is kept as a new version, the old one stays.
        QVector<TTestRow> changed = rows;
        // Only the second of the three rows differs, so exactly one version is added: 3 rows
        // become 4.
        changed[1].Status = QStringLiteral("3");
        QCOMPARE(upload(d.Configuration, CompressBytes(MakeExportDb(tmp.path(), changed, d.MDevice))).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("ExportRow")), 4);

        TImport imp;
        QVERIFY(imp.Open(download(d.Configuration).Body));
        // The row of type 1 sets Status1 and the row of type 4 sets PlTime, here both on order
        // 10001. The uploaded date "07.05.2024 09:30" comes back in the database form with
        // seconds.
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT Status1 FROM MOrder WHERE Id=10001")).toString(),
                 QStringLiteral("2"));
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT PlTime FROM MOrder WHERE Id=10001")).toString(),
                 QStringLiteral("2024-05-07 09:30:00"));
    }

    void refusedUploadsStoreNothing_data() {
        // An empty configuration stands for the approved device's own number, and an empty body
        // for a sound export; the test fills both in. So each row goes wrong in one point only.
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<long>("status");
        QTest::newRow("not zlib") << QString() << QByteArray("plain bytes") << 400L;
        QTest::newRow("zlib but no database") << QString() << CompressBytes("no database here") << 400L;
        // The body is sound here, so the 403 can only come from the unknown number.
        QTest::newRow("unknown device") << QStringLiteral("424242") << QByteArray() << 403L;
    }

    void refusedUploadsStoreNothing() {
        QFETCH(QString, configuration);
        QFETCH(QByteArray, body);
        QFETCH(long, status);
        const TPortalDevice d = approvedDevice();
        // The export can't be built in the data function, because it carries the device number,
        // which exists only after enrolment.
        if (body.isEmpty()) {
            QTemporaryDir tmp;
            body = CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "2")}, d.MDevice));
        }
        QCOMPARE(upload(configuration.isEmpty() ? d.Configuration : configuration, body).Status, status);
        // The status alone would not show rows written before the refusal.
        QCOMPARE(rowCount(QStringLiteral("ExportRow")), 0);
    }

    void fileUploadIsStoredAndConfirmedInMBlob() {
        const TPortalDevice d = approvedDevice();
        QTemporaryDir tmp;
        // The length is given because the text is binary; 22 takes in the closing zero byte of the
        // literal, so the comparison further down also covers a zero byte in the content.
        QByteArray jpeg("\xFF\xD8\xFF\xE0 test photo bytes", 22);
        jpeg += QByteArray(5000, 'x'); // large enough for "Expect: 100-continue"
        const TTestRow row{17, 10002, 50, "C:\\Daten\\Fotos\\zaehler 1.jpg", "Zählerplatz", "1", "2024-05-06 11:00:00"};
        // A file upload is the export database itself, not compressed, with the photo's bytes
        // passed in as the last argument.
        const QByteArray blobDb = MakeExportDb(tmp.path(), {row}, d.MDevice, jpeg);
        QCOMPARE(upload(d.Configuration, blobDb, true, QStringLiteral("10002 - 17")).Status, 200L);
        QCOMPARE(upload(d.Configuration, blobDb, true, QStringLiteral("10002 - 17")).Status, 200L);
        // The second upload of the same file was accepted with 200 but did not add a row.
        QCOMPARE(rowCount(QStringLiteral("ReceivedFile")), 1);

        QString stored, sha;
        {
            // Held only for this block. The download below is a device exchange and needs the same
            // lock, so keeping it would leave the request waiting.
            std::lock_guard guard(Server->state().Lock());
            const auto r =
                Server->state().Db().Query(QStringLiteral("SELECT StoredFile,Sha256,BlobKey FROM ReceivedFile"));
            stored = r[0][0].toString();
            sha = r[0][1].toString();
            QCOMPARE(r[0][2].toString(), QStringLiteral("10002 - 17"));
        }
        // StoredFile is relative to the data folder.
        QFile f(QDir(DataDir->path()).filePath(stored));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        QCOMPARE(content, jpeg);
        QCOMPARE(sha, QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256).toHex()));
        // The stored name is the row number, a hyphen and the last part of the device's path, with
        // the space replaced: "C:\Daten\Fotos\zaehler 1.jpg" of row 17 becomes "17-zaehler_1.jpg".
        QVERIFY(stored.endsWith(QStringLiteral("17-zaehler_1.jpg")));

        TImport imp;
        QVERIFY(imp.Open(download(d.Configuration).Body));
        const auto mblob = imp.Db.Query(QStringLiteral("SELECT MId,MOrder,DType,Value1,Status FROM MBlob"));
        QCOMPARE(mblob.size(), 1);
        QCOMPARE(mblob[0][0].toInt(), 17);
        QCOMPARE(mblob[0][1].toInt(), 10002);
        // The device gets its own path back unchanged, not the name the portal stored the file
        // under.
        QCOMPARE(mblob[0][3].toString(), row.Value1);
        // Status "1" tells the device that the portal has the file.
        QCOMPARE(mblob[0][4].toString(), QStringLiteral("1"));

        // Asked for again: the next import requests it (Status "0") until it arrives.
        QVERIFY(Server->state().RequestFile(kGuid, 17));
        QVERIFY(imp.Open(download(d.Configuration).Body));
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT Status FROM MBlob WHERE MId=17")).toString(),
                 QStringLiteral("0"));
        // The same bytes again, this time without a key. The portal already knows the file, yet
        // the upload still has to clear the request, so the status goes back to "1".
        QCOMPARE(upload(d.Configuration, blobDb, true).Status, 200L);
        QVERIFY(imp.Open(download(d.Configuration).Body));
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT Status FROM MBlob WHERE MId=17")).toString(),
                 QStringLiteral("1"));

        // The status page lists the device and shows the photo.
        TCurlRequest page;
        page.Url = url(QStringLiteral("/status"));
        const QString html = QString::fromUtf8(send(page).Body);
        QVERIFY(html.contains(kGuid));
        QVERIFY(html.contains(QStringLiteral("<img src=\"/files/1\"")));
        // Received files are served below the base address, not below the address the devices use.
        page.Url = Server->baseUrl() + QStringLiteral("files/1");
        QCOMPARE(send(page).Body, jpeg);
    }

    void geocodingJobAndResult() {
        const TPortalDevice d = approvedDevice(); // of tenant 4711
        // The leading 0 is the job's own number, not yet assigned; 4711 is the tenant whose
        // devices may fetch it. The order number and the address parts follow as text.
        TGeoJob job{0, 4711, "10003", "D", "01705", "Freital", "Deuben", "Dresdner Straße", "12", "MOrder"};
        QVERIFY(Server->state().AddGeoJob(job) > 0);
        TCurlRequest get;
        get.Url = url(QStringLiteral("/geocoding"));
        get.Cookies = {{"IniFile", "demo.ini"}, {"License", "4711"}};
        // Dropping empty parts works here only because this job fills all eight fields, the
        // district included. A job with an empty field would seem to have fewer lines.
        const QStringList lines = QString::fromUtf8(send(get).Body).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines, QStringList({"10003", "D", "01705", "Freital", "Deuben", "Dresdner Straße", "12", "MOrder"}));

        TCurlRequest post = get;
        post.Method = QStringLiteral("POST");
        // Latitude, longitude, table, record number and quality, in this order. The last but one
        // names the order the job was for.
        post.FormBody = "__1=51.0&__2=13.65&__3=MOrder&__4=10003&__5=85";
        QCOMPARE(send(post).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("GeoResult")), 1);
        // The job is done: nothing more to geocode (fewer than 8 lines).
        QVERIFY(send(get).Body.isEmpty());
        // A failed position arrives as 0,0 with quality 0 and is stored too.
        post.FormBody = "__1=0&__2=0&__3=MOrder&__4=10003&__5=0";
        QCOMPARE(send(post).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("GeoResult")), 2);

        TImport imp;
        QVERIFY(imp.Open(download(d.Configuration).Body));
        const auto r = imp.Db.Query(QStringLiteral("SELECT Lat,Lon,LonLatQuality FROM MOrder WHERE Id=10003"));
        // Coordinates are kept as the text that was sent, so "51.0" does not turn into 51. The 0,0
        // result sent afterwards was stored but met no open job, so the first position still
        // stands.
        QCOMPARE(r[0][0].toString(), QStringLiteral("51.0"));
        QCOMPARE(r[0][1].toString(), QStringLiteral("13.65"));
        QCOMPARE(r[0][2].toInt(), 85);
    }

    void undecodableCookieGets400_data() {
        QTest::addColumn<QString>("value");
        // The two rows fail at different steps: "XYZ" is not hex at all, while "0A0B0C" converts
        // to three bytes that then don't inflate.
        QTest::newRow("not hex") << QStringLiteral("XYZ");
        QTest::newRow("hex but no zlib") << QStringLiteral("0A0B0C");
    }

    void undecodableCookieGets400() {
        QFETCH(QString, value);
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        // RawCookies go out as they are, whereas Cookies are encoded first. The IniFile cookie is
        // therefore valid and the refusal is due to the other one.
        r.RawCookies = {{"Configuration", value}};
        r.Cookies = {{"IniFile", "demo.ini"}};
        QCOMPARE(send(r).Status, 400L);
        // The refused request is logged as well, with a marker in place of the value that could
        // not be decoded.
        QVERIFY(Server->logLines().last().contains(QStringLiteral("Configuration=<undecodable>")));
    }

    void requestLogShowsDecodedCookiesAndParts() {
        const TPortalDevice d = approvedDevice();
        QTemporaryDir tmp;
        upload(d.Configuration, CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "2")}, d.MDevice)));
        const QString line = Server->logLines().last();
        QVERIFY2(line.contains(QStringLiteral("Configuration=%1").arg(d.Configuration)), qPrintable(line));
        QVERIFY2(line.contains(QStringLiteral("IniFile=demo.ini")), qPrintable(line));
        // Parts are logged by field name and file name, here the part __1 with the file
        // export.sdb.
        QVERIFY2(line.contains(QStringLiteral("__1(export.sdb)=")), qPrintable(line));
        QVERIFY(QFile::exists(QDir(DataDir->path()).filePath(QStringLiteral("portal.log"))));
    }

    void faultSwitches_data() {
        // A spec names an exchange, a colon and the fault, with an optional limit such as times=1.
        // The effect column picks the branch in the test that checks what a device would see, so
        // several specs can share one.
        QTest::addColumn<QString>("spec");
        QTest::addColumn<QString>("effect");
        QTest::newRow("check status") << "check:status=503"
                                      << "status503";
        QTest::newRow("check empty body") << "check:body=empty"
                                          << "emptyBody";
        QTest::newRow("import empty") << "import:body=empty"
                                      << "emptyBody";
        QTest::newRow("import truncated") << "import:body=truncated"
                                          << "notZlib";
        QTest::newRow("import not zlib") << "import:body=notzlib"
                                         << "notZlib";
        QTest::newRow("import other device") << "import:body=otherdevice"
                                             << "otherDevice";
        QTest::newRow("import dropped") << "import:drop=100"
                                        << "dropped";
        QTest::newRow("import delay") << "import:delay=3000"
                                      << "timeout";
        // This row and the next differ in what the portal keeps: refused means the rows were not
        // stored, dropped means they were stored and only the answer got lost.
        QTest::newRow("upload refused") << "upload:status=500"
                                        << "uploadRefused";
        QTest::newRow("upload answer dropped") << "upload:drop=0"
                                               << "uploadDropped";
        QTest::newRow("file refused") << "file:status=503"
                                      << "fileRefused";
        QTest::newRow("geocoding job refused") << "geocode-get:status=500"
                                               << "geoStatus";
        QTest::newRow("once only") << "import:status=500,times=1"
                                   << "onceOnly";
    }

    void faultSwitches() {
        QFETCH(QString, spec);
        QFETCH(QString, effect);
        // Enrolment comes before the fault is set, so the fault can't disturb the preparation, nor
        // can the enrolment use up a fault limited by times=1.
        const TPortalDevice d = approvedDevice();
        TPortalExchange ex;
        TPortalFault fault;
        QString error;
        QVERIFY2(ParseFaultSpec(spec, ex, fault, &error), qPrintable(error));
        Server->setFault(ex, fault);
        QTemporaryDir tmp;
        const QByteArray exportDb = CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "2")}, d.MDevice));

        if (effect == QLatin1String("status503")) {
            TCurlRequest r;
            r.Url = url();
            QCOMPARE(send(r).Status, 503L);
        } else if (effect == QLatin1String("emptyBody")) {
            TCurlRequest r;
            // One branch serves two exchanges: the parsed exchange decides whether the
            // connectivity check or a download is requested.
            r.Url = ex == TPortalExchange::Check ? url() : url(QStringLiteral("/transfer"));
            r.Cookies = {{"Configuration", d.Configuration}};
            const TCurlAnswer a = send(r);
            QCOMPARE(a.Status, 200L);
            QVERIFY(a.Body.isEmpty());
        } else if (effect == QLatin1String("notZlib")) {
            const TCurlAnswer a = download(d.Configuration);
            QCOMPARE(a.Code, int(CURLE_OK));
            QVERIFY(!a.Body.isEmpty());
            // An answer cut short and one that is not zlib look the same to the device: the
            // transfer itself succeeds, there is a body, but it can't be decompressed.
            QVERIFY(!DecompressBytes(a.Body));
        } else if (effect == QLatin1String("otherDevice")) {
            TImport imp;
            QVERIFY(imp.Open(download(d.Configuration).Body));
            // This import is sound in form and opens normally. Only the device number in SysData
            // gives it away, which is why a device has to compare it.
            QVERIFY(imp.Sys(1) != QString::number(d.MDevice));
        } else if (effect == QLatin1String("dropped")) {
            const TCurlAnswer a = download(d.Configuration);
            // The answer announced its full length, but the connection ended after 100 body bytes;
            // libcurl reports that as a partial file and still hands over what arrived.
            QCOMPARE(a.Code, int(CURLE_PARTIAL_FILE));
            QCOMPARE(a.Body.size(), 100);
        } else if (effect == QLatin1String("timeout")) {
            TCurlRequest r;
            r.Url = url(QStringLiteral("/transfer"));
            r.Cookies = {{"Configuration", d.Configuration}};
            // A tenth of the 3000 ms the portal delays, so the client gives up well before the
            // answer.
            r.TimeoutMs = 300;
            QCOMPARE(send(r).Code, int(CURLE_OPERATION_TIMEDOUT));
        } else if (effect == QLatin1String("uploadRefused")) {
            QCOMPARE(upload(d.Configuration, exportDb).Status, 500L);
            QCOMPARE(rowCount(QStringLiteral("ExportRow")), 0);
            // Once the fault is gone, the same export is taken in full: the refusal left nothing
            // behind that would make the portal treat the row as known.
            Server->clearFaults();
            QCOMPARE(upload(d.Configuration, exportDb).Status, 200L);
            QCOMPARE(rowCount(QStringLiteral("ExportRow")), 1);
        } else if (effect == QLatin1String("uploadDropped")) {
            // The portal took the queue but the answer was lost: the device sends
            // it again and nothing is counted twice.
            QVERIFY(upload(d.Configuration, exportDb).Code != CURLE_OK);
            // The row was stored during the dropped exchange, so the repeat has to end at one row,
            // not two.
            Server->clearFaults();
            QCOMPARE(upload(d.Configuration, exportDb).Status, 200L);
            QCOMPARE(rowCount(QStringLiteral("ExportRow")), 1);
        } else if (effect == QLatin1String("fileRefused")) {
            // The file fault applies to uploads with BlobModus, which are an exchange of their own
            // beside the queue upload.
            const QByteArray blobDb = MakeExportDb(tmp.path(), {row(5, 10001, 50, "a.jpg")}, d.MDevice, "JPEG");
            QCOMPARE(upload(d.Configuration, blobDb, true).Status, 503L);
            QCOMPARE(rowCount(QStringLiteral("ReceivedFile")), 0);
        } else if (effect == QLatin1String("geoStatus")) {
            TCurlRequest r;
            r.Url = url(QStringLiteral("/geocoding"));
            r.Cookies = {{"License", "4711"}};
            QCOMPARE(send(r).Status, 500L);
        } else if (effect == QLatin1String("onceOnly")) {
            // With times=1 the first download takes the fault and the second is answered normally,
            // without clearFaults().
            QCOMPARE(download(d.Configuration).Status, 500L);
            QCOMPARE(download(d.Configuration).Status, 200L);
        } else {
            QFAIL("unknown effect");
        }
        if (effect != QLatin1String("timeout")) // that line is written once the delay is over
            QVERIFY(Server->logLines().join('\n').contains(QStringLiteral("fault{")));
    }

    void servesAsChildProcess() {
        // Runs the real program instead of the portal class, to cover what the other tests pass
        // by: reading the options, announcing the address and ending on a signal.
        QTemporaryDir data;
        QProcess p;
        p.start(QStringLiteral(TAMBER_PORTAL_EXE),
                {"serve", "--data", data.path(), "--scenario", demoDir(), "--https", "--cert", Tls.CertFile, "--key",
                 Tls.KeyFile, "--port", "0", "--auto-approve", "--quiet"});
        QVERIFY(p.waitForStarted(30000));
        const QString first = firstLine(p);
        const auto m =
            QRegularExpression(QStringLiteral("^listening on (https://127\\.0\\.0\\.1:\\d+/)$")).match(first);
        QVERIFY2(m.hasMatch(), qPrintable(first));
        TCurlRequest r;
        r.Url = m.captured(1) + QStringLiteral("tools/webtools.dll");
        QCOMPARE(send(r).Status, 200L);
        // On Unix this sends SIGTERM. Exit code 0 afterwards shows that the program shut down in
        // order instead of being ended by the signal.
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), 0);
    }

    // ---------------------------------------------------------------- hostile input

    void startAndStopAtOnceNeverHangs() {
        // A stop right after the start was lost when the accept loop had not run
        // yet, and the join waited for ever (seen on loaded machines).
        TPortalOptions o = options();
        // Without TLS the start is quicker, which brings stop() closer to it.
        o.Https = false;
        for (int i = 0; i < 25; ++i) {
            // Shared with the thread below. If stop() hangs, the detached thread keeps the server
            // alive and the test can report the failure; with sole ownership here, the destructor
            // would run into the same hang.
            auto server = std::make_shared<TPortalServer>(o);
            QString error;
            QVERIFY2(server->start(&error), qPrintable(error));
            std::promise<void> stopped;
            auto done = stopped.get_future();
            // The thread is detached and reports through a promise, because joining it would wait
            // as long as stop() does. The lambda is mutable since set_value() changes the promise
            // it owns.
            std::thread([server, p = std::move(stopped)]() mutable {
                server->stop();
                p.set_value();
            }).detach();
            // The 30 s are only an upper limit; a normal round ends as soon as the promise is set.
            QVERIFY2(done.wait_for(std::chrono::seconds(30)) == std::future_status::ready,
                     qPrintable(QStringLiteral("stop() right after start() hung (round %1)").arg(i)));
        }
    }

    void hostileExportDatabasesAreRefused_data() {
        QTest::addColumn<QString>("script");
        // True sends the database as a file upload instead of a queue, since both paths read
        // MExport.
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("error");
        // Each script starts with a proper SysData table, so the refusal has to come from what
        // follows it.
        const QString sysData = QStringLiteral("CREATE TABLE SysData(Id INTEGER PRIMARY KEY, SysValue TEXT, Status "
                                               "INTEGER);");
        // The columns a well-formed MExport has. The rows that use them differ from a normal
        // export in a single point.
        const QString columns = QStringLiteral("Id INTEGER PRIMARY KEY, MOrder INTEGER, DType INTEGER, Offset1 "
                                               "INTEGER, Offset2 INTEGER, Value1 TEXT, Value2 TEXT, Value3 TEXT, "
                                               "Value4 TEXT, Value5 TEXT, Status TEXT, Employee INTEGER, Device "
                                               "INTEGER, Created TEXT, BlobData BLOB");
        // The view offers the expected column names, so a check of the columns alone would let it
        // pass. Counting has no end, and the descending order asks for the last row first, so a
        // reader would not get even one row.
        const QString endless = QStringLiteral(
            "CREATE VIEW MExport AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT x AS Id, "
            "10001 AS MOrder, 1 AS DType, 0 AS Offset1, 0 AS Offset2, 'v' AS Value1, NULL AS Value2, NULL AS Value3, "
            "NULL AS Value4, NULL AS Value5, '1' AS Status, 501 AS Employee, 1 AS Device, '2024-01-01' AS Created, "
            "NULL AS BlobData FROM c ORDER BY x DESC;");
        QTest::newRow("view over an endless recursive query") << sysData + endless << false << "view MExport";
        QTest::newRow("file upload: the same view") << sysData + endless << true << "view MExport";
        QTest::newRow("trigger") << sysData + QStringLiteral("CREATE TABLE MExport(%1);").arg(columns) +
                                        "CREATE TRIGGER t AFTER INSERT ON SysData BEGIN SELECT 1; END;"
                                 << false << "trigger t";
        // Each read of the extra column would compute a text of 100,000,000 characters, while the
        // table itself is tiny.
        QTest::newRow("generated column")
            << sysData +
                   QStringLiteral("CREATE TABLE MExport(%1, Junk TEXT AS (printf('%.*c', 100000000, 'x')));")
                       .arg(columns)
            << false << "generated";
        QTest::newRow("wrong shape") << sysData + "CREATE TABLE MExport(Id INTEGER PRIMARY KEY, Value1 TEXT);"
                                     << false << "no column MOrder";
        // The query yields six rows against the limit of 5 set in the test, the smallest number
        // that is too many.
        QTest::newRow("too many rows")
            << sysData + QStringLiteral("CREATE TABLE MExport(%1);").arg(columns) +
                   "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 6) "
                   "INSERT INTO MExport(Id,MOrder,DType,Value1,Created) SELECT x,10001,1,'2',x FROM c;"
            << false << "more than 5 rows";
    }

    void hostileExportDatabasesAreRefused() {
        QFETCH(QString, script);
        QFETCH(bool, file);
        QFETCH(QString, error);
        TPortalOptions o = options();
        // Lowered so that a handful of rows is enough to pass the limit. The other rows of the
        // table don't come near it.
        o.Upload.MaxRows = 5;
        QVERIFY(restart(o));
        const TPortalDevice d = approvedDevice();
        QTemporaryDir tmp;
        const QByteArray db = MakeHostileDb(tmp.path(), script);
        QVERIFY(!db.isEmpty());
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        r.Multipart = true;
        // A file upload carries the database as it is; a queue has to be compressed, or it would
        // already be refused as not being zlib.
        r.FileContent = file ? db : CompressBytes(db);
        r.FileName = QStringLiteral("export.sdb");
        r.Cookies = {{"IniFile", "demo.ini"}, {"Configuration", d.Configuration}};
        if (file)
            r.Cookies.insert(QStringLiteral("BlobModus"), QStringLiteral("1"));
        // A portal that started to evaluate the endless view would not answer in this time, and
        // the check for CURLE_OK below would fail.
        r.TimeoutMs = 20000;
        const TCurlAnswer a = send(r);
        QCOMPARE(a.Code, int(CURLE_OK));
        QCOMPARE(a.Status, 400L);
        // Names the reason as well as the refusal, so a database turned down for some other cause
        // does not pass.
        QVERIFY2(QString::fromUtf8(a.Body).contains(error), a.Body.constData());
        // Counts can't be negative, so a sum of 0 means both tables are empty.
        QCOMPARE(rowCount(QStringLiteral("ExportRow")) + rowCount(QStringLiteral("ReceivedFile")), 0);
        QCOMPARE(scratchFiles(), QStringList());
        // The portal answers others at once.
        TCurlRequest page;
        page.Url = url(QStringLiteral("/status"));
        page.TimeoutMs = 5000;
        QCOMPARE(send(page).Status, 200L);
    }

    void zlibBombIsRefusedWhileInflating() {
        TPortalOptions o = options();
        // 4 MiB, the 4194304 bytes that the refusal text below names.
        o.Upload.MaxInflatedBytes = 4 * 1024 * 1024;
        QVERIFY(restart(o));
        const TPortalDevice d = approvedDevice();
        // 64 MiB once inflated, 16 times the cap, but less than 1 MiB to send. The size of the
        // upload alone gives no reason to refuse it, so the limit has to act during inflation.
        const QByteArray bomb = ZlibBomb(64LL * 1024 * 1024);
        QVERIFY(!bomb.isEmpty() && bomb.size() < 1024 * 1024);
        const TCurlAnswer a = upload(d.Configuration, bomb);
        QCOMPARE(a.Status, 400L);
        QVERIFY2(a.Body.contains("inflates to more than 4194304 bytes"), a.Body.constData());
        // Inflating had begun before the refusal, so a partly written file would show up here.
        QCOMPARE(scratchFiles(), QStringList());
        QVERIFY(Server->logLines().last().contains(QStringLiteral("export refused: the upload inflates")));
        // Below the cap an honest upload still arrives.
        QTemporaryDir tmp;
        QCOMPARE(upload(d.Configuration, CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "2")}, d.MDevice)))
                     .Status,
                 200L);
    }

    void slowClientsCannotPinTheServer() {
        TPortalOptions o = options();
        // Limits the time for a whole request, no matter how steadily its bytes arrive.
        o.RequestDeadlineMs = 1000;
        QVERIFY(restart(o));
        // More slow clients than the library's default number of workers, each
        // sending a header byte every 100 ms: never slow enough for a timeout per read.
        std::vector<std::unique_ptr<TSlowTlsClient>> slow;
        for (int i = 0; i < 12; ++i) {
            slow.push_back(std::make_unique<TSlowTlsClient>());
            QString error;
            QVERIFY2(slow.back()->Connect(Server->port(), Tls.CaFile, &error), qPrintable(error));
            // The header block is left open: without the blank line the request stays incomplete,
            // and each further "x" only lengthens the last header.
            slow.back()->Send("POST /tools/webtools.dll/transfer HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
        QElapsedTimer clock;
        clock.start();
        bool answered = false;
        // Runs for two and a half times the deadline, one byte per client about every 100 ms.
        // Results of Send() are ignored, because after a second or so the portal is expected to
        // have closed these connections.
        while (clock.elapsed() < 2500) {
            for (auto& c : slow)
                c->Send("x");
            // The one normal request waits for 300 ms so that the slow clients are already being
            // served, and it comes well before the 1000 ms deadline frees them.
            if (!answered && clock.elapsed() > 300) {
                TCurlRequest r;
                r.Url = url();
                r.TimeoutMs = 5000;
                const TCurlAnswer a = send(r);
                QVERIFY2(a.Status == 200, "a normal request got no answer while slow clients trickled");
                answered = true;
            }
            QTest::qWait(100);
        }
        // Past the deadline every slow connection has been ended by the portal.
        for (size_t i = 0; i < slow.size(); ++i)
            QVERIFY2(slow[i]->ClosedByServer(2000),
                     qPrintable(QStringLiteral("slow connection %1 still open after 2.5 s").arg(i)));
    }

    // Bodies are judged by their headers: an unknown device's upload and an
    // oversized "enrolment" are answered at once, without the portal reading
    // (or keeping) the hundreds of megabytes they announce.
    void strangersBodiesAreRefusedBeforeTheyAreRead_data() {
        QTest::addColumn<QString>("cookies");
        QTest::addColumn<QString>("headers");
        QTest::addColumn<long>("status");
        // The cookies are encoded by hand here, because the raw TLS client sends exactly the bytes
        // it is given.
        const QString unknown = QStringLiteral("Configuration=") + CompressTextToHex(QStringLiteral("424242"));
        // A complete set of enrolment cookies. The GUID is the one the honest enrolment uses
        // afterwards, so a refused attempt must not have left a device under it.
        const QString name = QStringLiteral("Name=") + CompressTextToHex(QStringLiteral("X (Y)")) +
                             QStringLiteral("; Configuration=") + CompressTextToHex(kGuid);
        // 314572800 is 300 × 1024 × 1024. An unknown or missing device gives 403 whatever the
        // size; an enrolment is open to strangers, so there it is the size that decides, with 413.
        QTest::newRow("upload of an unknown device") << unknown << "Content-Length: 314572800\r\n" << 403L;
        QTest::newRow("no device named") << QString() << "Content-Length: 314572800\r\n" << 403L;
        QTest::newRow("file upload of an unknown device")
            << unknown + QStringLiteral("; BlobModus=") + CompressTextToHex(QStringLiteral("1"))
            << "Content-Length: 314572800\r\n" << 403L;
        QTest::newRow("enrolment announcing 300 MB") << name << "Content-Length: 314572800\r\n" << 413L;
        // A chunked body announces no length, so the portal can't judge it by a number and refuses
        // it for an enrolment altogether.
        QTest::newRow("enrolment with a chunked body") << name << "Transfer-Encoding: chunked\r\n" << 413L;
    }

    void strangersBodiesAreRefusedBeforeTheyAreRead() {
        QFETCH(QString, cookies);
        QFETCH(QString, headers);
        QFETCH(long, status);
        TSlowTlsClient c;
        QString error;
        QVERIFY2(c.Connect(Server->port(), Tls.CaFile, &error), qPrintable(error));
        const bool chunked = headers.contains(QStringLiteral("chunked"));
        QByteArray head = "POST /tools/webtools.dll/transfer HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: multipart/form-data; boundary=b0undary\r\n";
        if (!cookies.isEmpty())
            head += "Cookie: " + cookies.toLatin1() + "\r\n";
        // The extra line break is the blank line that ends the headers; from here on the portal
        // has all it needs to decide.
        head += headers.toLatin1() + "\r\n";
        QVERIFY(c.Send(head));
        // A little of the body, then nothing more: a portal that waits for the
        // whole body (or reads 300 MB) never answers within the wait.
        const QByteArray piece(16 * 1024, 'A');
        // With a length, 16 KiB of the announced 300 MiB are sent. Chunked, it is 16 chunks of 16
        // KiB, 256 KiB together, each led by its size in hex (4000), and the closing empty chunk
        // is never sent. Send() may fail here, as the portal may have hung up already.
        for (int i = 0; i < (chunked ? 16 : 1); ++i)
            c.Send(chunked ? QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n" : piece);
        QVERIFY2(c.ClosedByServer(5000), "the portal kept reading a refused body");
        // The answer has to reach the client before the close; a bare hang-up would not tell a
        // device why it was refused.
        QVERIFY2(c.Answer().startsWith("HTTP/1.1 " + QByteArray::number(status)), c.Answer().left(200).constData());
        // Neither a device nor an upload is recorded for any of these requests.
        QCOMPARE(rowCount(QStringLiteral("Device")), 0);
        QCOMPARE(rowCount(QStringLiteral("Export")), 0);
        QCOMPARE(scratchFiles(), QStringList());
        // An honest enrolment and upload still pass.
        QCOMPARE(enrol(kGuid, QStringLiteral("Max Mustermann (Stadtwerke)")).Status, 200L);
        // The approval also proves that the enrolment before it was stored.
        QVERIFY(Server->state().Approve(kGuid, 0));
        QTemporaryDir tmp;
        const auto d = Server->state().FindDevice(kGuid);
        QCOMPARE(upload(d->Configuration, CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1001, "x")}, d->MDevice)))
                     .Status,
                 200L);
        QCOMPARE(scratchFiles(), QStringList());
    }

    void silentConnectionsNeverStarveTheOthers() {
        TPortalOptions o = options();
        // Kept apart from the request deadline: it ends connections that don't get as far as a
        // first line, while a request that has begun may take longer.
        o.FirstLineDeadlineMs = 1000; // the request deadline stays at its long default
        QVERIFY(restart(o));
        // Sockets that never start TLS, and TLS connections that trickle their
        // headers: more than any fixed pool of workers would have.
        std::vector<std::unique_ptr<TSilentSocket>> silent;
        // 80 silent sockets and 80 slow TLS clients make 160 open connections at the same time,
        // with the normal requests on top of them.
        for (int i = 0; i < 80; ++i) {
            silent.push_back(std::make_unique<TSilentSocket>());
            QVERIFY(silent.back()->Connect(Server->port()));
        }
        // These do send a complete request line, so the short first-line deadline is not what they
        // are held up by.
        std::vector<std::unique_ptr<TSlowTlsClient>> slow;
        for (int i = 0; i < 80; ++i) {
            slow.push_back(std::make_unique<TSlowTlsClient>());
            QString error;
            QVERIFY2(slow.back()->Connect(Server->port(), Tls.CaFile, &error), qPrintable(error));
            slow.back()->Send("GET /tools/webtools.dll HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        }
        // Each round asks once with a limit of 3 s and then lets the slow clients send one more
        // byte, so the portal is also tested with traffic on the idle-looking connections.
        for (int round = 0; round < 3; ++round) {
            TCurlRequest r;
            r.Url = url();
            r.TimeoutMs = 3000;
            QVERIFY2(send(r).Status == 200, qPrintable(QStringLiteral("round %1: no answer beside idle sockets").arg(round)));
            for (auto& c : slow)
                c->Send("x");
        }
        // A socket that never completes its handshake is closed soon.
        for (size_t i = 0; i < silent.size(); ++i)
            QVERIFY2(silent[i]->ClosedByServer(3000), qPrintable(QStringLiteral("silent socket %1 still open").arg(i)));
    }

    // Only finite numbers in range with a whole-number quality are results; the
    // order keeps its coordinates otherwise, and its job stays open.
    void geocodingResultsMustBeNumbersInRange_data() {
        // Each form is wrong in one field. The rest is a valid result for order 10003, so the
        // refusal can be put down to that field.
        QTest::addColumn<QByteArray>("form");
        QTest::newRow("NaN") << QByteArray("__1=NaN&__2=13.7&__3=MOrder&__4=10003&__5=85");
        QTest::newRow("Infinity") << QByteArray("__1=51.0&__2=Infinity&__3=MOrder&__4=10003&__5=85");
        QTest::newRow("latitude 999") << QByteArray("__1=999&__2=13.7&__3=MOrder&__4=10003&__5=85");
        // A finite number that a conversion accepts without complaint; only the range check can
        // reject it.
        QTest::newRow("1e308") << QByteArray("__1=51.0&__2=1e308&__3=MOrder&__4=10003&__5=85");
        QTest::newRow("empty") << QByteArray("__1=&__2=13.7&__3=MOrder&__4=10003&__5=85");
        // Decoded this is "13.73 ; DROP": it begins with a valid number, so a conversion that
        // stops at the first odd character would take it.
        QTest::newRow("text after the number") << QByteArray("__1=51.0&__2=13.73%20%3B%20DROP&__3=MOrder&__4=10003&__5=85");
        // %2C is a comma. A decimal comma is not accepted, so a device has to send a point
        // whatever its language.
        QTest::newRow("comma decimal") << QByteArray("__1=51%2C0&__2=13.7&__3=MOrder&__4=10003&__5=85");
        QTest::newRow("no quality") << QByteArray("__1=51.0&__2=13.7&__3=MOrder&__4=10003&__5=");
        QTest::newRow("quality no number") << QByteArray("__1=51.0&__2=13.7&__3=MOrder&__4=10003&__5=good");
        // The short form without coordinates: table, order and quality move up to __1, __2 and
        // __3.
        QTest::newRow("no position, quality no number") << QByteArray("__1=MOrder&__2=10003&__3=x");
    }

    void geocodingResultsMustBeNumbersInRange() {
        QFETCH(QByteArray, form);
        const TPortalDevice d = approvedDevice();
        // The coordinates before and after are compared in the import, which is what a device
        // would get, and not in the portal's tables.
        TImport before;
        QVERIFY(before.Open(download(d.Configuration).Body));
        const auto old = before.Db.Query(QStringLiteral("SELECT Lat,Lon,LonLatQuality FROM MOrder WHERE Id=10003"));
        QVERIFY(Server->state().AddGeoJob({0, 4711, "10003", "D", "01705", "Freital", "", "Dresdner Straße", "12",
                                           "MOrder"}) > 0);
        TCurlRequest post;
        post.Url = url(QStringLiteral("/geocoding"));
        post.Cookies = {{"IniFile", "demo.ini"}, {"License", "4711"}};
        post.Method = QStringLiteral("POST");
        post.FormBody = form;
        QCOMPARE(send(post).Status, 400L);
        // An invalid result leaves no trace, unlike a failed position sent as 0,0 with quality 0,
        // which is a valid message and is stored.
        QCOMPARE(rowCount(QStringLiteral("GeoResult")), 0);
        TImport after;
        QVERIFY(after.Open(download(d.Configuration).Body));
        QCOMPARE(after.Db.Query(QStringLiteral("SELECT Lat,Lon,LonLatQuality FROM MOrder WHERE Id=10003")), old);
        // The same cookies, turned into a fetch. The body has to be emptied as well, since the
        // copy took it over.
        TCurlRequest get = post;
        get.Method = QStringLiteral("GET");
        get.FormBody.clear();
        QVERIFY(send(get).Body.startsWith("10003\r\n")); // still open
        // A sound result is taken.
        post.FormBody = "__1=-51.25&__2=+13.5&__3=MOrder&__4=10003&__5=2047";
        QCOMPARE(send(post).Status, 200L);
        QVERIFY(after.Open(download(d.Configuration).Body));
        QCOMPARE(after.Db.Scalar(QStringLiteral("SELECT Lat FROM MOrder WHERE Id=10003")).toString(),
                 QStringLiteral("-51.25"));
    }

    void statusPageIsBoundedPagedAndFreeOfTheStateLock() {
        const TPortalDevice d = approvedDevice();
        // 40 rows of a megabyte each: a small upload once compressed.
        QTemporaryDir tmp;
        QVector<TTestRow> rows;
        // Each value is one letter repeated 1,048,576 times, so the 40 MiB shrink to less than 1
        // MiB for the upload.
        for (int i = 1; i <= 40; ++i)
            rows << row(i, 10001, 1001, QString(1024 * 1024, QLatin1Char('A' + i % 26)));
        const QByteArray body = CompressBytes(MakeExportDb(tmp.path(), rows, d.MDevice));
        QVERIFY(body.size() < 1024 * 1024);
        QCOMPARE(upload(d.Configuration, body).Status, 200L);
        // With the device that sent the rows there are 231, enough for three pages. They are
        // enrolled directly on the state, which spares 230 HTTPS requests.
        for (int i = 0; i < 230; ++i)
            Server->state().Enrol(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("n (c)"),
                                  QString(), 4711, false);
        TCurlRequest page;
        page.Url = url(QStringLiteral("/status"));
        page.TimeoutMs = 10000;
        TCurlAnswer a = send(page);
        QCOMPARE(a.Status, 200L);
        // The stored values come to 40 MiB, so a page that printed them in full could not stay
        // below 512 KiB.
        QVERIFY2(a.Body.size() < 512 * 1024, qPrintable(QString::number(a.Body.size())));
        // Device 1 is on the first page and device 150 is not; the second page is then checked for
        // 150. Together this shows that the page number selects devices instead of repeating the
        // list.
        QVERIFY(a.Body.contains("<td>1</td>") && !a.Body.contains("<td>150</td>"));
        QVERIFY(a.Body.contains("?page=3"));
        page.Url = url(QStringLiteral("/status?page=2"));
        a = send(page);
        QVERIFY(a.Body.contains("<td>150</td>"));
        // The page is built without the lock every device exchange needs.
        std::lock_guard guard(Server->state().Lock());
        page.TimeoutMs = 5000;
        QCOMPARE(send(page).Status, 200L);
    }

    // A download with nothing changed reuses the import built before; a change
    // to the scenario's files, the device's files or the order state shows at once.
    void importIsReusedUntilWhatItHoldsChanges() {
        // The test edits the scenario, so it works on a copy and leaves the demo files alone.
        QTemporaryDir scenario;
        // The "/." at the end copies what is in the folder, so the files land directly in the
        // temporary folder and not in a subfolder named demo.
        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), demoDir() + QStringLiteral("/."),
                                                         scenario.path()}) == 0);
        TPortalOptions o = options();
        o.ScenarioDir = scenario.path();
        QVERIFY(restart(o));
        const TPortalDevice d = approvedDevice();
        // Reads the last log line, so it speaks about a download only if it is called right after
        // it, before any other request.
        const auto reused = [this] { return Server->logLines().last().contains(QStringLiteral("(unchanged, reused)")); };
        const QByteArray first = download(d.Configuration).Body;
        QVERIFY(!reused());
        // Equal to the byte, not just in content; the log then has to confirm that the import was
        // not built again.
        QCOMPARE(download(d.Configuration).Body, first);
        QVERIFY(reused());

        // The scenario's orders file is edited.
        const QString orders = scenario.filePath(QStringLiteral("data/orders.txt"));
        QFile f(orders);
        // Read completely and closed before it is opened for writing, because opening with
        // Truncate empties the file.
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray text = f.readAll();
        f.close();
        text.replace("LocationStreet=Wilsdruffer Straße", "LocationStreet=Neue Straße");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        f.close();
        QTest::qWait(1100); // the folder is looked at once a second
        TImport imp;
        QVERIFY(imp.Open(download(d.Configuration).Body));
        QVERIFY(!reused());
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT LocationStreet FROM MOrder WHERE Id=10001")).toString(),
                 QStringLiteral("Neue Straße"));
        // The rebuilt import is in turn the one that gets reused; a portal that kept comparing
        // with the first state would build it each time.
        download(d.Configuration);
        QVERIFY(reused());

        // A status from the device, then a file of the device.
        QTemporaryDir tmp;
        // Order 10001 was handed to this device by the downloads above, so the report changes the
        // order and with it the import.
        QCOMPARE(upload(d.Configuration, CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "2")}, d.MDevice)))
                     .Status,
                 200L);
        QVERIFY(imp.Open(download(d.Configuration).Body));
        QVERIFY(!reused());
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT Status1 FROM MOrder WHERE Id=10001")).toString(),
                 QStringLiteral("2"));
        // The photo changes the import in another place than the status did: it adds a row to
        // MBlob, with status "1" for received.
        const TTestRow photo{7, 10001, 50, "foto.jpg", {}, "1", "2024-05-06 11:00:00"};
        QCOMPARE(upload(d.Configuration, MakeExportDb(tmp.path(), {photo}, d.MDevice, "jpeg bytes"), true).Status, 200L);
        QVERIFY(imp.Open(download(d.Configuration).Body));
        QVERIFY(!reused());
        QCOMPARE(imp.Db.Scalar(QStringLiteral("SELECT Status FROM MBlob WHERE MId=7")).toString(), QStringLiteral("1"));
    }

    // Writes committed together stay apart: one that fails takes back only its
    // own rows, the others are committed, and every caller gets its own answer.
    void groupCommitKeepsEachWriteApart() {
        QTemporaryDir tmp;
        TPortalSqlite db;
        QVERIFY(db.Open(tmp.filePath(QStringLiteral("t.sdb"))));
        QVERIFY(db.ExecScript(QStringLiteral("CREATE TABLE T(K INTEGER PRIMARY KEY, V TEXT);")));
        // The mutex and the database belong to the test; the batcher only uses them, so both have
        // to outlive it.
        std::mutex lock;
        std::vector<std::future<bool>> answers;
        {
            // Lives in an inner block, so the batcher is gone, and no write is pending, when the
            // table is counted below.
            TWriteBatcher batcher(lock, db);
            // 64 callers on threads of their own, so that several writes are likely to wait at
            // once and be committed together.
            for (int i = 0; i < 64; ++i)
                answers.push_back(std::async(std::launch::async, [&batcher, i] {
                    // A write reports success by returning true. Returning false asks for its rows
                    // to be taken back, and that same value is what Run() gives to the caller.
                    return batcher.Run([i](TPortalDb& d) {
                        // Every 8th write inserts its row, then fails (a duplicate key).
                        return d.Exec(QStringLiteral("INSERT INTO T(K,V) VALUES(?1,'x')"), {i}) &&
                               (i % 8 != 0 || d.Exec(QStringLiteral("INSERT INTO T(K,V) VALUES(?1,'y')"), {i}));
                    });
                }));
            // The answers are read in the order of the callers, not of the commits: each future
            // belongs to its own i, so a mixed-up answer would show.
            for (int i = 0; i < 64; ++i)
                QCOMPARE(answers[static_cast<size_t>(i)].get(), i % 8 != 0);
        }
        // Of the keys 0 to 63, eight are multiples of 8 (0, 8 and so on up to 56); 64 - 8 = 56
        // remain.
        QCOMPARE(db.Scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), 56);
        // The first insert of each failing write had succeeded, so these rows did exist for a
        // moment. That none is left shows that the rollback covers the whole write and not only
        // its last statement.
        QVERIFY(!db.Scalar(QStringLiteral("SELECT 1 FROM T WHERE K % 8 = 0")).isValid());
    }

    void logEscapesWhatStrangersSend() {
        // A cookie whose text holds CR LF (a forged line), NUL and bytes that are
        // not UTF-8; a path with a line break.
        static const char kForged[] = "demo.ini\r\n01.01.2024 00:00:00.000 127.0.0.1 GET /forged\0tail\xff\xfe end";
        const QByteArray forged(kForged, sizeof(kForged) - 1); // the whole text, NUL included
        TCurlRequest r;
        r.Url = url(QStringLiteral("/transfer"));
        // Compressed and hex-encoded as a proper cookie would be. The value decodes without error,
        // and the odd characters appear only in the decoded text that goes into the log.
        r.RawCookies = {{"IniFile", QString::fromLatin1(CompressBytes(forged).toHex().toUpper())}};
        r.Cookies = {{"Configuration", "999999"}};
        QCOMPARE(send(r).Status, 404L);
        // %0D%0A in the path turns into CR LF when the URL is decoded, followed by something that
        // looks like the start of a log line.
        r.Url = url(QStringLiteral("/x%0D%0A01.01.2024%2000:00:00.000%20forged"));
        send(r);
        // A request outside the protocol is logged once its answer went out.
        QTRY_COMPARE(Server->logLines().size(), 2);

        QFile f(QDir(DataDir->path()).filePath(QStringLiteral("portal.log")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoding takes place in this conversion to QString, so hasError() below has an
        // answer only after it.
        const QString text = utf8(bytes);
        QVERIFY2(!utf8.hasError(), "portal.log is not UTF-8");
        // CR and NUL may not occur at all. A forged LF can't be found this way, since LF also ends
        // the real lines; the count of two lines covers it.
        QVERIFY(!bytes.contains('\0') && !bytes.contains('\r'));
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The list in memory and the file have to agree, so the escaping can't be applied to only
        // one of them.
        QCOMPARE(lines, Server->logLines());
        QCOMPARE(lines.size(), 2);
        // Each line has to begin with a time stamp, the loopback address and the request. The rest
        // of a line broken in two would not match.
        const QRegularExpression stamp(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3} 127\\.0\\.0\\.1 GET /"));
        for (const QString& line : lines)
            QVERIFY2(stamp.match(line).hasMatch(), qPrintable(line));
        // Unprintable bytes appear as \x and two small hex digits: CR LF becomes \x0d\x0a, and the
        // forged date stays in the line it was sent with.
        QVERIFY2(lines[0].contains(QStringLiteral("IniFile=demo.ini\\x0d\\x0a01.01.2024")), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(QStringLiteral("/forged\\x00tail\\xff\\xfe end")), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(QStringLiteral("/x\\x0d\\x0a01.01.2024")), qPrintable(lines[1]));
    }

    void logListKeepsRecentLinesOnly() {
        TPortalOptions o = options();
        // Bounds the list kept in memory, so a portal that runs for long does not grow with each
        // request.
        o.LogRingLines = 5;
        QVERIFY(restart(o));
        for (int i = 0; i < 12; ++i) {
            TCurlRequest r;
            // A different query each time. These remain connectivity checks, as the [check] mark
            // in the last line shows.
            r.Url = url(QStringLiteral("?n=%1").arg(i));
            send(r);
        }
        const QStringList lines = Server->logLines();
        // Twelve requests, five lines kept. The last one is still the newest, so it is the old
        // lines that are dropped.
        QCOMPARE(lines.size(), 5);
        QVERIFY2(lines.last().contains(QStringLiteral("[check]")), qPrintable(lines.last()));
        // portal.log keeps everything.
        QFile f(QDir(DataDir->path()).filePath(QStringLiteral("portal.log")));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // One line feed for each request, so all twelve lines are in the file.
        QCOMPARE(f.readAll().count('\n'), 12);
    }

    // ---------------------------------------------------------------- identity

    void statusReportsApplyToHandedOrdersOnly() {
        const TPortalDevice d = approvedDevice();
        QTemporaryDir tmp;
        // Not downloaded yet: the device was handed no order, its report is kept
        // but changes nothing.
        const QByteArray early = CompressBytes(MakeExportDb(tmp.path(), {row(1, 10001, 1, "7")}, d.MDevice));
        QCOMPARE(upload(d.Configuration, early).Status, 200L);
        QCOMPARE(rowCount(QStringLiteral("ExportRow")), 1);
        // The order has no state entry at all, which is stricter than checking that its status is
        // not "7".
        QVERIFY(!Server->state().OrderStates().contains(10001));
        // Another device that downloaded its import may report on the orders it holds.
        const QString other = QStringLiteral("1C2D3E4F-0000-4000-8000-000000000001");
        // Enrolled and approved like the first device, but this one downloads before it reports,
        // and only that makes the difference.
        enrol(other, QStringLiteral("Erika (Stadtwerke)"));
        QVERIFY(Server->state().Approve(other, 0));
        const TPortalDevice o = *Server->state().FindDevice(other);
        QVERIFY(!download(o.Configuration).Body.isEmpty());
        // The row number 1 and the order are the same as in the first device's report. Row numbers
        // are counted per device, so this is a new row and not a repeat.
        TTestRow report = row(1, 10001, 1, "5");
        QCOMPARE(upload(o.Configuration, CompressBytes(MakeExportDb(tmp.path(), {report}, o.MDevice))).Status, 200L);
        QCOMPARE(Server->state().OrderStates().value(10001).Status1.toString(), QStringLiteral("5"));
        // An order no import held (not in the scenario) stays untouched.
        QCOMPARE(upload(o.Configuration, CompressBytes(MakeExportDb(tmp.path(), {row(2, 99999, 1, "5")}, o.MDevice)))
                     .Status,
                 200L);
        // The download handed over only the orders in the scenario, and 99999 is not among them,
        // although this device may report on others.
        QVERIFY(!Server->state().OrderStates().contains(99999));
    }

    void geocodingResultNeedsApprovedDeviceAndJob() {
        TCurlRequest post;
        post.Url = url(QStringLiteral("/geocoding"));
        post.Method = QStringLiteral("POST");
        post.Cookies = {{"IniFile", "demo.ini"}, {"License", "4711"}};
        // The same form is posted four times in this test. Only what the portal knows changes in
        // between: first a device, then a job of another tenant, then one of its own.
        post.FormBody = "__1=51.0&__2=13.65&__3=MOrder&__4=10003&__5=85";
        // No approved device of the tenant: refused, nothing stored.
        QCOMPARE(send(post).Status, 403L);
        QCOMPARE(rowCount(QStringLiteral("GeoResult")), 0);
        approvedDevice();
        // A result nobody asked for is kept, but the order's coordinates stay.
        QCOMPARE(send(post).Status, 200L);
        // Counts one because the refused post before it was not stored.
        QCOMPARE(rowCount(QStringLiteral("GeoResult")), 1);
        QVERIFY(!Server->state().OrderStates().contains(10003));
        // Another tenant's job does not count for this one.
        QVERIFY(Server->state().AddGeoJob({0, 815, "10003", "D", "01705", "Freital", "", "Dresdner Straße", "12",
                                           "MOrder"}) > 0);
        // Order 10003 now has an open job, but for tenant 815. The License cookie says 4711, so
        // the job does not match and the coordinates are not applied.
        QCOMPARE(send(post).Status, 200L);
        QVERIFY(!Server->state().OrderStates().contains(10003));
        QVERIFY(Server->state().AddGeoJob({0, 4711, "10003", "D", "01705", "Freital", "", "Dresdner Straße", "12",
                                           "MOrder"}) > 0);
        QCOMPARE(send(post).Status, 200L);
        // Only with a job of its own tenant does the result reach the order.
        QCOMPARE(Server->state().OrderStates().value(10003).Lat.toString(), QStringLiteral("51.0"));
    }

    void statusPageShowsAutoApproveAsDemoSwitch() {
        TCurlRequest page;
        page.Url = url(QStringLiteral("/status"));
        // Checked before the switch is set, since a text that is always on the page would satisfy
        // the second check alone.
        QVERIFY(!QString::fromUtf8(send(page).Body).contains(QStringLiteral("Demo-Schalter")));
        Server->setAutoApprove(true);
        QVERIFY(QString::fromUtf8(send(page).Body).contains(QStringLiteral("Demo-Schalter --auto-approve ist an")));
    }

    // ---------------------------------------------------------------- scenarios with lint errors

    void lintErrorsStopBuildImportAndServe() {
        // The smallest folder that still loads: a scenario file and one screen.
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("screens"));
        QFile s(dir.filePath(QStringLiteral("scenario.txt")));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("@scenario\nName=Test\n");
        s.close();
        QFile f(dir.filePath(QStringLiteral("screens/start.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("@screen application=0 mask=0\n@row 2900 parent=2900\n"); // a self-parent, six items short
        f.close();
        const QString out = dir.filePath(QStringLiteral("import.sdb"));

        // The portal is run as a program here, because the exit code and the messages on standard
        // error belong to what is tested.
        TCliRun r = runCli({"build-import", "--scenario", dir.path(), "--out", out});
        QCOMPARE(r.Exit, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("lint errors")), qPrintable(r.Err));
        // A refused build must not leave a file that could be taken for a usable import.
        QVERIFY(!QFile::exists(out));
        // With --force the same errors are reported as warnings and the import is written all the
        // same.
        r = runCli({"build-import", "--scenario", dir.path(), "--out", out, "--force"});
        QCOMPARE(r.Exit, 0);
        QVERIFY2(r.Err.contains(QStringLiteral("warning")), qPrintable(r.Err));
        QVERIFY(QFile::exists(out));

        QTemporaryDir data;
        // This serve ends by itself because of the errors, so runCli() can wait for it. The forced
        // one below keeps running and needs a QProcess of its own.
        r = runCli({"serve", "--data", data.path(), "--scenario", dir.path(), "--port", "0", "--quiet"});
        QCOMPARE(r.Exit, 1);
        QVERIFY2(r.Err.contains(QStringLiteral("lint errors")), qPrintable(r.Err));
        QProcess p;
        p.start(QStringLiteral(TAMBER_PORTAL_EXE),
                {"serve", "--data", data.path(), "--scenario", dir.path(), "--port", "0", "--quiet", "--force"});
        QVERIFY(p.waitForStarted(30000));
        const QString first = firstLine(p);
        // No --https was given, so the address starts with http.
        QVERIFY2(first.startsWith(QStringLiteral("listening on http://")), qPrintable(first));
        p.terminate();
        QVERIFY(p.waitForFinished(30000));
        // Read only after the program has ended, so nothing it wrote is missed. Unlike standard
        // output, this was not touched by firstLine().
        QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("warning: --force")));

        // In process too.
        TPortalOptions o = options();
        o.ScenarioDir = dir.path();
        // A second portal object beside the one from init(); start() has to fail and explain why
        // in the error text.
        TPortalServer bad(o);
        QString error;
        QVERIFY(!bad.start(&error));
        QVERIFY2(error.contains(QStringLiteral("lint errors")), qPrintable(error));
    }

    // ---------------------------------------------------------------- lint

    void demoScenarioIsClean() {
        TScenario sc;
        // Loading and linting report separately: the first fails on what can't be read, the second
        // lists what reads well but would not work.
        QVERIFY2(LoadScenario(demoDir(), sc), qPrintable(sc.Errors.join('\n')));
        const QStringList problems = LintScenario(sc);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        // Sets, so that repeated towns and streets count once.
        QSet<QString> towns, streets;
        for (const auto* o : sc.RecordsOf(QStringLiteral("MOrder"))) {
            towns.insert(o->Value(QStringLiteral("LocationTown")));
            streets.insert(o->Value(QStringLiteral("LocationStreet")));
        }
        QVERIFY(sc.RecordsOf(QStringLiteral("MOrder")).size() >= 60);
        QVERIFY(towns.size() >= 5);
        // More streets than towns means that at least one town has orders in several streets,
        // which gives lists grouped by street something to show.
        QVERIFY(streets.size() > towns.size());
        // At least one MAppValue record of class 1002 has to be in the demo.
        bool speech = false;
        for (const auto* v : sc.RecordsOf(QStringLiteral("MAppValue")))
            speech = speech || v->Value(QStringLiteral("Class")) == QLatin1String("1002");
        QVERIFY(speech);
    }

    // A row at the last int position: the next row without a position stays there
    // (it used to overflow to a negative position) and lint reports the clash.
    void positionAfterTheLastInt() {
        TScenario sc;
        // Parsed from text in memory; the path given last serves only for messages, and no such
        // file exists.
        ParseScenarioSource(TScenarioSource::Screen,
                            "@screen application=0 mask=0\n@row 2900 position=2147483647\n@row 2901\n",
                            QStringLiteral("screens/start.txt"), sc);
        QCOMPARE(sc.Screens.size(), 1);
        QCOMPARE(sc.Screens[0].Rows.size(), 2);
        QCOMPARE(sc.Screens[0].Rows[1].Position, std::numeric_limits<int>::max());
        // 2147483647 is the largest int. Counting one further is not possible, so the two rows
        // share the position, and the lint has to make that visible.
        QVERIFY(LintScenario(sc).join('\n').contains(QStringLiteral("position 2147483647 is used twice")));
    }

    void lintFindsMistakes_data() {
        // The screen goes into screens/start.txt and the data, if there is any, into
        // data/orders.txt. An empty expected text means that the lint must find nothing.
        QTest::addColumn<QByteArray>("screen");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        // Six list elements, one short of the seven that the start screen needs.
        const QByteArray items = "@row 3101 parent=2900\n@row 3102 parent=2900\n@row 3103 parent=2900\n"
                                 "@row 3104 parent=2900\n@row 3105 parent=2900\n@row 3106 parent=2900\n";
        const QByteArray base = "@screen application=0 mask=0\n@row 2900\n" + items;
        // The base with a seventh element, which passes the lint. Rows build on it, or on base
        // plus their own seventh, so that the mistake they add is the only one.
        const QByteArray clean = base + "@row 3107 parent=2900\n";
        QTest::newRow("unknown key") << base + "@row 3107 parent=2900\nTxet=Hallo\n" << QByteArray()
                                     << "unknown parameter key Txet";
        // 450 falls in the 400s, and no class goes by that number.
        QTest::newRow("no class") << base + "@row 3107 parent=2900\n@row 450\n" << QByteArray()
                                  << "CType 450: its hundreds name no";
        // The parent comes last here. The order within the file counts, so a row can only refer to
        // one above it.
        QTest::newRow("child first") << "@screen application=0 mask=0\n" + items + "@row 3107 parent=2900\n@row 2900\n"
                                     << QByteArray() << "defined before its parent 2900";
        // A row naming itself as parent is caught by the same rule, as it is not yet defined when
        // its parent is looked up.
        QTest::newRow("self-parent") << clean + "@row 2901 parent=2901\n" << QByteArray()
                                     << "defined before its parent 2901";
        // The text is given under @text 1 only, which is not enough. In the row "known keys pass"
        // it stands under @text 0.
        QTest::newRow("missing text") << base + "@row 3107 parent=2900\nText=#Hallo#\n@text 1\nHallo=Hello\n"
                                      << QByteArray() << "placeholder #Hallo# has no text";
        QTest::newRow("six items") << base << QByteArray() << "the start screen has 6 list elements";
        // The counterpart to the unknown key: keys with a number at the end and placeholders for
        // system data have to pass, so the check can't be a plain list of exact names.
        QTest::newRow("known keys pass") << base + "@row 3107 parent=2900\nLabelFontSize=12\nGlobalValue3=x\n"
                                                   "EditText=#SysData8#\nDetailTextAlign=left\nText=#T#\n@text 0\nT=x\n"
                                         << QByteArray() << "";
        QTest::newRow("unknown image") << base + "@row 3107 parent=2900\nImage=globe\n" << QByteArray()
                                       << "CType 3107: Image=globe names no style image";
        // Image takes a style name or a query starting with SQL1. Only plain names can be checked,
        // so a query has to pass unexamined.
        QTest::newRow("images by name, SQL or placeholder pass")
            << base + "@row 3107 parent=2900\nImage=Gmaps\n@row 3108 parent=2900\nImage=SQL1:SELECT 'x'\n"
            << QByteArray() << "";
        QTest::newRow("faint group header")
            << "@screen application=0 mask=0\n@row 2900\nGroupInfoColor=70,130,180\n" + items +
                   "@row 3107 parent=2900\n"
            << QByteArray() << "GroupInfoColor 70,130,180 on 255,255,255 has a contrast of 4.1:1";
        // Colours come as three numbers or as one. 32768 is 128 × 256, so only the middle part is
        // set and the message shows it as 0,128,0.
        QTest::newRow("faint text on its panel")
            << clean + "@row 301\nColor=255,215,0\n@row 1001 parent=301\nText=Version\nFontColor=32768\n"
            << QByteArray() << "CType 1001: FontColor 0,128,0 on 255,215,0 has a contrast of 3.7:1";
        // No FontColor is given, so the contrast is worked out with black, and the message says
        // that this was assumed.
        QTest::newRow("black text on a dark panel")
            << clean + "@row 301\nColor=32,32,32\n@row 1001 parent=301\nText=Hinweis\n" << QByteArray()
            << "CType 1001: FontColor (black) 0,0,0 on 32,32,32";
        // The same dark panel with white text: it is the contrast that counts, not the dark
        // background as such.
        QTest::newRow("readable colours pass")
            << clean + "@row 301\nColor=32,32,32\n@row 1001 parent=301\nText=Hinweis\nFontColor=255,255,255\n"
            << QByteArray() << "";
        // Twenty digits, too many even for 64 bits, so the check has to notice a failed conversion
        // and not just compare with a limit.
        QTest::newRow("number too large") << clean + "@screen application=99999999999999999999 mask=0\n@row 2900\n"
                                          << QByteArray() << "application 99999999999999999999 does not fit";
        // 99999999999 would fit into 64 bits but not into an int, and here the number is a
        // parameter of the row and not part of its header line.
        QTest::newRow("parent too large") << clean + "@row 3108\nParent=99999999999\n" << QByteArray()
                                          << "Parent 99999999999 does not fit";
        QTest::newRow("CR-only lines") << QByteArray(clean).replace('\n', '\r') << QByteArray()
                                       << "screens/start.txt:1: a line ends with CR alone";
        // \xe4 is "ä" in Latin-1 and not valid in UTF-8 before an "h". The line number is exact:
        // clean has 9 lines, the four added here are 10 to 13, and the byte is in the last.
        QTest::newRow("Latin-1 file") << clean + "@row 3108 parent=2900\nText=#T#\n@text 0\nT=Z\xe4hler\n"
                                      << QByteArray() << "screens/start.txt:13: the file is not UTF-8";
        // The smallest order record, to which the rows below add one date field each.
        const QByteArray order = "@MOrder\nId=10001\nScenario=1\n";
        QTest::newRow("date far away") << clean << order + "PlTime={today+999999999}\n"
                                       << "MOrder.PlTime: {today+999999999}: the day offset must be within";
        QTest::newRow("no time of day") << clean << order + "PlTime={today 99:99}\n"
                                        << "the time of day must be 00:00..23:59";
        // The other side of the limits: 23:59 is the last minute allowed, and offsets of 30 days
        // back and 365 ahead are in range.
        QTest::newRow("dates in range pass") << clean << order + "PlTime={today-30 23:59}\nDeadline={today+365}\n"
                                             << "";
    }

    void lintFindsMistakes() {
        QFETCH(QByteArray, screen);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("screens"));
        // Created even when no data file follows, so the folder looks the same for all rows.
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        QFile s(dir.filePath(QStringLiteral("scenario.txt")));
        QVERIFY(s.open(QIODevice::WriteOnly));
        s.write("@scenario\nName=Test\n");
        s.close();
        QFile f(dir.filePath(QStringLiteral("screens/start.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(screen);
        f.close();
        // Rows without data get no orders file, which also shows that a scenario may do without
        // one.
        if (!data.isEmpty()) {
            QFile d(dir.filePath(QStringLiteral("data/orders.txt")));
            QVERIFY(d.open(QIODevice::WriteOnly));
            d.write(data);
        }
        TScenario sc;
        // The result is not checked, because some rows can't be loaded without errors. What
        // matters is that these show up in the lint's list.
        LoadScenario(dir.path(), sc);
        const QStringList problems = LintScenario(sc);
        if (expected.isEmpty()) {
            QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
        } else {
            // Searched in the joined list, since one mistake may bring further messages with it
            // and the order is not part of the test.
            QVERIFY2(problems.join('\n').contains(expected), qPrintable(problems.join('\n')));
            // The first message has to begin with the place of the mistake, so that its author can
            // find it.
            QVERIFY(problems.first().startsWith(QStringLiteral("screens/start.txt:")) ||
                    problems.first().startsWith(QStringLiteral("screens")) ||
                    problems.first().startsWith(QStringLiteral("data/orders.txt:")));
            // A number that does not fit is reported as such, not as a clash it caused.
            QVERIFY2(!problems.join('\n').contains(QStringLiteral("defined twice")), qPrintable(problems.join('\n')));
        }
    }
};

// Runs without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestPortal)
#include "portal_test.moc"
