// The reference portal with its state in PostgreSQL (a throwaway cluster the
// test starts): the whole protocol on that database, and two portals sharing
// one database and one data folder, as several processes behind a proxy do:
// retried and doubled uploads store a row or a file once, and every geocoding
// job goes to one device only.
#include "portaltestsupport.h"

#include "common/zlib.h"
#include "portal/load/pgcluster.h"
#include "portal/portalserver.h"
#include "portal/sqlitedb.h"

#include <QDir>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>
#include <curl/curl.h>
#include <future>
#include <memory>
#include <thread>

namespace {

// One identity serves the whole class: approvedDevice() sends it as the Configuration cookie of an
// enrolment, and Approve, FindDevice and RequestFile take it as their key.
const QString kGuid = QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA");

// With TAMBER_SOURCE_DIR unset the result is "/scenarios/demo" at the file system root, so the
// variable has to be set before the test runs.
QString demoDir() {
    return qEnvironmentVariable("TAMBER_SOURCE_DIR") + QStringLiteral("/scenarios/demo");
}

TTestRow row(qint64 id, qint64 order, int dtype, const QString& value1) {
    TTestRow r;
    r.Id = id;
    r.MOrder = order;
    r.DType = dtype;
    r.Value1 = value1;
    return r;
}

} // namespace

// The cluster and the certificate are made once; each test then gets a fresh database, a fresh
// data folder and one running portal from init(). Tests drive the portals over HTTPS and look
// straight into their state objects, which live in this process.
class TestPortalPostgres : public QObject {
    Q_OBJECT

    QTemporaryDir TlsDir;
    TTestTls Tls;
    TTestPostgres Postgres;
    // Counted up by init() before each test, giving portal1, portal2 and so on, so no test meets
    // rows or sequences left by an earlier one.
    int Databases = 0;
    std::unique_ptr<QTemporaryDir> DataDir;
    QString Url;
    std::vector<std::unique_ptr<TPortalServer>> Servers;

    // Index 0 is the portal init() started; index 1 exists only after a test has called
    // startServer() itself. The index is not checked.
    TPortalServer& server(size_t i = 0) { return *Servers[i]; }
    QString url(size_t i, const QString& tail = {}) { return server(i).webToolsUrl() + tail; }

    // Adds one more portal on the current Url and DataDir. Calling it twice gives two portals that
    // share both, which is what the second test relies on.
    bool startServer() {
        TPortalOptions o;
        o.DataDir = DataDir->path(); // one folder for all: received files are found by every process
        o.Database = Url;
        o.ScenarioDir = demoDir();
        o.Https = true;
        o.CertFile = Tls.CertFile;
        o.KeyFile = Tls.KeyFile;
        o.LogToStderr = false;
        // The portal goes into the list before it is started, so one that fails to start is still
        // owned there and is destroyed by cleanup().
        Servers.push_back(std::make_unique<TPortalServer>(o));
        QString error;
        if (!Servers.back()->start(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        return true;
    }

    TCurlAnswer send(TCurlRequest r) { return CurlSend(r, Tls.CaFile); }

    // The two kinds of upload differ in file name, in the BlobModus cookie and in the body the
    // caller has to pass: a queue is a compressed database, a file upload is the plain database
    // with the content inside.
    TCurlAnswer upload(size_t i, const QString& configuration, const QByteArray& body, bool blob = false) {
        TCurlRequest r;
        r.Url = url(i, QStringLiteral("/transfer"));
        r.Method = QStringLiteral("POST");
        r.Multipart = true;
        r.FileContent = body;
        r.FileName = blob ? QStringLiteral("mblob_export.sdb") : QStringLiteral("export.sdb");
        r.Cookies = {{"IniFile", "demo.ini"}, {"Configuration", configuration}};
        if (blob)
            r.Cookies.insert(QStringLiteral("BlobModus"), QStringLiteral("1"));
        return send(r);
    }

    TCurlAnswer download(size_t i, const QString& configuration) {
        TCurlRequest r;
        r.Url = url(i, QStringLiteral("/transfer"));
        r.Cookies = {{"IniFile", "demo.ini"}, {"Configuration", configuration}};
        return send(r);
    }

    // Enrols over HTTPS, then approves directly on the state object instead of through a request.
    // If the device is not found, a default TPortalDevice comes back, so a caller should check
    // MDevice.
    TPortalDevice approvedDevice(size_t i) {
        TCurlRequest r;
        r.Url = url(i, QStringLiteral("/transfer"));
        r.Method = QStringLiteral("POST");
        r.Multipart = true;
        r.Cookies = {{"IniFile", "registration.ini"}, {"Configuration", kGuid}, {"Name", "Erika (Werk)"}};
        send(r);
        server(i).state().Approve(kGuid, 0);
        const auto d = server(i).state().FindDevice(kGuid);
        return d ? *d : TPortalDevice();
    }

    // The database handle is shared with the portal's own threads, hence the state lock around the
    // query. An invalid result converts to 0, so a check for 0 alone says little.
    int count(const QString& sql) {
        std::lock_guard guard(server().state().Lock());
        return server().state().Db().Scalar(sql).toInt();
    }

private slots:
    // A QSKIP here skips the whole class, not just this function. libcurl's global set-up is done
    // before the tests start sending from several threads.
    void initTestCase() {
        if (!TTestPostgres::Available())
            QSKIP("PostgreSQL server programs are not installed");
        curl_global_init(CURL_GLOBAL_DEFAULT);
        QString error;
        QVERIFY2(MakeTestTls(TlsDir.path(), Tls, &error), qPrintable(error));
        QVERIFY2(Postgres.Start(&error), qPrintable(error));
    }

    void init() {
        DataDir = std::make_unique<QTemporaryDir>();
        QString error;
        Url = Postgres.CreateDatabase(QStringLiteral("portal%1").arg(++Databases), &error);
        QVERIFY2(!Url.isEmpty(), qPrintable(error));
        QVERIFY(startServer());
    }

    // The portals go first, because they work in the data folder that the next line deletes.
    void cleanup() {
        Servers.clear();
        DataDir.reset();
    }

    // Every exchange once, on PostgreSQL: the statements hold in its dialect.
    void theProtocolRunsOnPostgres() {
        const TPortalDevice d = approvedDevice(0);
        QVERIFY(d.MDevice > 0);
        QCOMPARE(d.Configuration, QString::number(1000 + d.MDevice));
        // This download also hands the device its orders. Without it the status and date reports
        // uploaded below would be stored but would not change the orders.
        TCurlAnswer a = download(0, d.Configuration);
        QCOMPARE(a.Status, 200L);
        QVERIFY(DecompressBytes(a.Body));
        QTemporaryDir tmp;
        const QByteArray queue = CompressBytes(MakeExportDb(
            tmp.path(), {row(1, 10001, 1, "2"), row(2, 10001, 1001, "x"), row(3, 10002, 4, "07.05.2024 09:30")},
            d.MDevice));
        QCOMPARE(upload(0, d.Configuration, queue).Status, 200L);
        QCOMPARE(upload(0, d.Configuration, queue).Status, 200L);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ExportRow")), 3);
        // Both uploads are recorded although the second brought no new row: three rows in
        // ExportRow, two entries in Export.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM Export")), 2);
        const TTestRow photo{5, 10001, 50, "foto.jpg", {}, "1", "2024-05-06 11:00:00"};
        const QByteArray blob = MakeExportDb(tmp.path(), {photo}, d.MDevice, "jpeg bytes");
        QCOMPARE(upload(0, d.Configuration, blob, true).Status, 200L);
        QVERIFY(server().state().RequestFile(kGuid, 5));

        // The import carries the state: status 2 and the photo asked for again.
        a = download(0, d.Configuration);
        const auto plain = DecompressBytes(a.Body);
        QVERIFY(plain);
        TPortalSqlite imp;
        QVERIFY(imp.OpenImage(*plain));
        // Row 1 (type 1, value "2") became Status1 of order 10001. Row 3 (type 4) became PlTime of
        // order 10002, with "07.05.2024 09:30" rewritten as "2024-05-07 09:30:00".
        QCOMPARE(imp.Scalar(QStringLiteral("SELECT Status1 FROM MOrder WHERE Id=10001")).toString(),
                 QStringLiteral("2"));
        QCOMPARE(imp.Scalar(QStringLiteral("SELECT PlTime FROM MOrder WHERE Id=10002")).toString(),
                 QStringLiteral("2024-05-07 09:30:00"));
        QCOMPARE(imp.Scalar(QStringLiteral("SELECT Status FROM MBlob WHERE MId=5")).toString(), QStringLiteral("0"));

        QVERIFY(server().state().AddGeoJob(
                    {0, 4711, "10003", "D", "01705", "Freital", "", "Dresdner Straße", "12", "MOrder"}) > 0);
        TCurlRequest get;
        get.Url = url(0, QStringLiteral("/geocoding"));
        get.Cookies = {{"IniFile", "demo.ini"}, {"License", "4711"}};
        QVERIFY(send(get).Body.startsWith("10003\r\n"));
        TCurlRequest post = get;
        post.Method = QStringLiteral("POST");
        // The fields are numbered, not named: latitude, longitude, table, record number and
        // quality, in that order.
        post.FormBody = "__1=51.0&__2=13.65&__3=MOrder&__4=10003&__5=85";
        QCOMPARE(send(post).Status, 200L);
        QVERIFY(send(get).Body.isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT LonLatQuality FROM OrderState WHERE MOrder=10003")), 85);

        TCurlRequest page;
        page.Url = url(0, QStringLiteral("/status"));
        a = send(page);
        QCOMPARE(a.Status, 200L);
        QVERIFY(a.Body.contains(kGuid.toUtf8()));
        QVERIFY(a.Body.contains("Qualität"));
    }

    // Two portals on one database: a device's requests land on either.
    void twoPortalsShareOneDatabase() {
        // init() has started portal 0; this is portal 1, on the same database and folder.
        QVERIFY(startServer());
        const TPortalDevice d = approvedDevice(0);
        QCOMPARE(download(1, d.Configuration).Status, 200L); // known to the other process at once

        // The same queue and the same photo sent to both at once, several times
        // (a retry after a lost answer may reach the other process).
        QTemporaryDir tmp;
        QVector<TTestRow> rows;
        for (int i = 1; i <= 40; ++i)
            rows << row(i, 10001 + i % 5, 1001, QStringLiteral("Wert %1").arg(i));
        const QByteArray queue = CompressBytes(MakeExportDb(tmp.path(), rows, d.MDevice));
        const TTestRow photo{77, 10001, 50, "C:\\Fotos\\zaehler.jpg", {}, "1", "2024-05-06 11:00:00"};
        const QByteArray blob = MakeExportDb(tmp.path(), {photo}, d.MDevice, QByteArray(30000, 'j'));
        std::vector<std::future<TCurlAnswer>> answers;
        // Four rounds to two portals with two kinds of upload make 16 requests in flight together.
        // Each lambda copies the byte arrays and the device, so no thread depends on the loop
        // variables.
        for (int round = 0; round < 4; ++round)
            for (size_t s = 0; s < 2; ++s) {
                answers.push_back(
                    std::async(std::launch::async, [=, this] { return upload(s, d.Configuration, queue); }));
                answers.push_back(std::async(std::launch::async,
                                             [=, this] { return upload(s, d.Configuration, blob, true); }));
            }
        for (auto& a : answers) {
            const TCurlAnswer got = a.get();
            QVERIFY2(got.Status == 200, got.Body.constData());
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ExportRow")), 40);
        // The total and the distinct count are both needed: 40 rows could also be 39 different
        // ones with one doubled and one lost.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(DISTINCT RowId) FROM ExportRow")), 40);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ReceivedFile")), 1);
        // One copy on disk (which of the racing uploads named it does not matter),
        // the one the row names.
        const QString folder = QStringLiteral("files/%1/10001").arg(d.MDevice);
        const QStringList stored = QDir(DataDir->filePath(folder)).entryList(QDir::Files);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored.first().startsWith(QStringLiteral("77-zaehler.jpg")));
        {
            // The block gives the lock back before the calls below go into the same state again.
            std::lock_guard guard(server().state().Lock());
            QCOMPARE(server().state().Db().Scalar(QStringLiteral("SELECT StoredFile FROM ReceivedFile")).toString(),
                     folder + QLatin1Char('/') + stored.first());
        }
        QCOMPARE(scratch(), QStringList());

        // Geocoding jobs claimed by many devices through both portals: each
        // job is handed out once.
        for (int i = 0; i < 60; ++i)
            QVERIFY(server().state().AddGeoJob({0, 4711, QString::number(20000 + i), "D", "01067", "Dresden", "",
                                                "Hauptstraße", QString::number(i), "MOrder"}) > 0);
        std::vector<std::future<QStringList>> claims;
        for (int t = 0; t < 8; ++t)
            claims.push_back(std::async(std::launch::async, [t, this] {
                QStringList got;
                for (;;) {
                    TCurlRequest get;
                    get.Url = url(static_cast<size_t>(t % 2), QStringLiteral("/geocoding"));
                    get.Cookies = {{"IniFile", "demo.ini"}, {"License", "4711"}};
                    // The split keeps empty parts on purpose. These jobs have an empty district,
                    // so a skipping split would yield 7 lines for a good job and end the loop
                    // early. An empty body yields a single empty line, which ends it.
                    const QStringList lines = QString::fromUtf8(send(get).Body).split(QStringLiteral("\r\n"));
                    if (lines.size() < 8)
                        return got;
                    got << lines[0];
                }
            }));
        QStringList all;
        for (auto& c : claims)
            all += c.get();
        // 60 answers in total and 60 different order numbers: no job was lost and none was handed
        // out twice.
        QCOMPARE(all.size(), 60);
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), 60);
    }

    // Hidden files are listed too, so a leftover starting with a dot is noticed. Qt Test does not
    // run this as a test, since it returns a value.
    QStringList scratch() const {
        return QDir(DataDir->filePath(QStringLiteral("tmp"))).entryList(QDir::Files | QDir::Hidden);
    }
};

QTEST_GUILESS_MAIN(TestPortalPostgres)
#include "pg_test.moc"
