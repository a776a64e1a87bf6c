/*
 * Runs the transfer client against an in-process HTTPS portal: connection check, enrolment,
 * import, queue and file uploads, and geocoding. initTestCase must come first, because it creates
 * the CA whose server certificate the portal uses and whose own certificate the client is given
 * through TAMBER_CA_FILE. The tests then start a portal of their own, enrol a device where one is
 * needed, set faults on single exchanges and compare the client's results with the portal's state
 * and log. A count of log lines taken before a request separates its lines from earlier ones.
 */
#include "tst_datatransfer.h"

#include "common/zlib.h"
#include "data/mobiledb.h"
#include "net/datatransfer.h"
#include "net/httpnetclient.h"
#include "testportal.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTest>
#include <QUuid>

namespace {

// An unreadable file reads as empty, so the comparisons with expected content fail on a missing
// file too.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// An export database with one queue row; with blob, the row carries the file bytes.
bool MakeExportDB(const QString& path, int id, int order, const QByteArray& blob = {}) {
    TMobileDB db(path);
    if (!db.CreateExportDB())
        return false;
    // The DType is 10 for a plain row and 50 for one with blob bytes. Both %1 in the statement
    // take the id: id 2 gives the path '/data/Fotos/p2.jpg'. The blob is written in a second step,
    // because it needs the row to exist.
    const bool ok = db.SQLInsert("MExport",
                                 "Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,"
                                 "Employee,Device,Created",
                                 QStringLiteral("%1,%2,%3,0,0,'/data/Fotos/p%1.jpg',NULL,NULL,NULL,NULL,'1',1,1,"
                                                "DATETIME('now')")
                                     .arg(id)
                                     .arg(order)
                                     .arg(blob.isEmpty() ? 10 : 50)) &&
                    (blob.isEmpty() || db.WriteSQLBlob("MExport", "BlobData", QStringLiteral("Id=%1").arg(id), blob));
    // The callers go on to compress or upload the file by its path, so the database is closed
    // first.
    db.Disconnect();
    return ok;
}

} // namespace

void TestDataTransfer::initTestCase() {
    QVERIFY(Dir.isValid());
    QVERIFY2(CA.Create(Dir.path(), "portal"), qPrintable(CA.Error));
    qputenv("TAMBER_CA_FILE", CA.CAFile.toLocal8Bit());
}

// The URL comes from the running portal, so requests succeed only while that portal exists.
// configuration is the device's GUID where the test works with an enrolled device.
std::unique_ptr<TDataTransfer> TestDataTransfer::NewTransfer(TestPortal& portal, const QString& configuration) {
    auto t = std::make_unique<TDataTransfer>();
    t->WebToolsURL = portal->webToolsUrl();
    t->IniFile = "demo.ini";
    t->AConfiguration = configuration;
    return t;
}

void TestDataTransfer::connectivity_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("body");
    QTest::addColumn<bool>("expected");
    QTest::newRow("two lines") << 0 << int(TFaultBody::Normal) << true;
    QTest::newRow("status 500") << 500 << int(TFaultBody::Normal) << false;
    QTest::newRow("empty body") << 0 << int(TFaultBody::Empty) << false;
}

void TestDataTransfer::connectivity() {
    QFETCH(int, status);
    QFETCH(int, body);
    QFETCH(bool, expected);
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TPortalFault fault;
    fault.Status = status;
    fault.Body = TFaultBody(body);
    // Status 0 with a normal body is no fault, so the first row runs against an untouched portal.
    // Configuration "x" is enrolled nowhere: the check does not need a known device.
    if (fault.Active())
        portal->setFault(TPortalExchange::Check, fault);
    auto t = NewTransfer(portal, "x");
    QCOMPARE(t->UploadPossible(), expected);
    QCOMPARE(t->IPAddress.isEmpty(), !expected);
    QCOMPARE(t->ServerTime.isEmpty(), !expected);
    if (expected)
        QCOMPARE(t->IPAddress, QStringLiteral("127.0.0.1"));

    // No portal address: nothing is sent.
    TDataTransfer empty;
    empty.WebToolsURL.clear();
    QVERIFY(!empty.UploadPossible());
    QVERIFY(!empty.DownloadImportData());
}

void TestDataTransfer::enrolmentAndImport() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    auto t = NewTransfer(portal, guid);
    t->IniFile = "registration.ini";
    // The portal splits this text at the parenthesis: "Max Müller" becomes the name and "Kälte
    // GmbH" the company. The umlauts also test the way through the hex-coded cookies and back.
    t->AName = QString::fromUtf8("Max Müller (Kälte GmbH)");
    const int first = portal->logLines().size();
    QVERIFY2(t->RegisterMDevice(), qPrintable(t->ErrorMsg() + " / " + portal.LogSince(first).join('\n')));
    const auto device = portal->state().FindDevice(guid);
    QVERIFY(device.has_value());
    QCOMPARE(device->Name, QString::fromUtf8("Max Müller"));
    QCOMPARE(device->Company, QString::fromUtf8("Kälte GmbH"));
    const QString line = portal.LogSince(first).join('\n');
    QVERIFY2(line.contains("Name=" + t->AName) && line.contains("IniFile=registration.ini") &&
                 line.contains("Configuration=" + guid),
             qPrintable(line));

    // Every cookie value is upper-case hex: never a "," or ";".
    for (const THTTPCookie& c : t->HTTPClient->Cookies())
        QVERIFY2(QRegularExpression("^[0-9A-F]+$").match(c.Value).hasMatch(), qPrintable(c.Name));

    QTemporaryDir dir;
    t->ImportFile = dir.filePath("import.sdb__");
    QVERIFY2(t->DownloadImportData(), qPrintable(t->ErrorMsg()));
    QVERIFY(ReadFile(t->ImportFile).startsWith("SQLite format 3"));
    QVERIFY(!QFile::exists(t->ImportFile + ".download"));
}

void TestDataTransfer::brokenImportKeepsOldFile_data() {
    // Damaged bodies come without an error status, and status 500 comes with two kinds of body, so
    // status and content are each tested on their own.
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("body");
    QTest::newRow("empty") << 0 << int(TFaultBody::Empty);
    QTest::newRow("not zlib") << 0 << int(TFaultBody::NotZlib);
    QTest::newRow("truncated") << 0 << int(TFaultBody::Truncated);
    QTest::newRow("status 500") << 500 << int(TFaultBody::Normal);
    QTest::newRow("status 500 with data") << 500 << int(TFaultBody::NotZlib);
}

void TestDataTransfer::brokenImportKeepsOldFile() {
    QFETCH(int, status);
    QFETCH(int, body);
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    // The device is enrolled and approved beforehand, so only the fault can make the download
    // fail.
    QVERIFY(portal->state().Enrol(guid, "A (B)", "demo.ini", 0, true).has_value());
    TPortalFault fault;
    fault.Status = status;
    fault.Body = TFaultBody(body);
    portal->setFault(TPortalExchange::Import, fault);

    QTemporaryDir dir;
    auto t = NewTransfer(portal, guid);
    t->ImportFile = dir.filePath("import.sdb__");
    QVERIFY(WriteFile(t->ImportFile, "OLD"));
    QVERIFY(!t->DownloadImportData());
    QCOMPARE(ReadFile(t->ImportFile), QByteArray("OLD"));
    QVERIFY(!QFile::exists(t->ImportFile + ".download"));

    // Without an old file, nothing is left behind.
    QFile::remove(t->ImportFile);
    QVERIFY(!t->DownloadImportData());
    QVERIFY(!QFile::exists(t->ImportFile));
}

// An import that inflates beyond the limit is refused while it inflates: the old
// file stays, nothing else is left in the folder.
void TestDataTransfer::oversizedImportRefused() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QVERIFY(portal->state().Enrol(guid, "A (B)", "demo.ini", 0, true).has_value());

    QTemporaryDir dir;
    auto t = NewTransfer(portal, guid);
    t->ImportFile = dir.filePath("import.sdb__");
    QVERIFY(WriteFile(t->ImportFile, "OLD"));
    // 64 * 1024 is 65536, the number the error text must name. The demo import is larger than that
    // once inflated.
    t->MaxImportSize = 64 * 1024;
    QVERIFY(!t->DownloadImportData());
    QVERIFY2(t->ErrorMsg().contains("65536"), qPrintable(t->ErrorMsg()));
    QCOMPARE(ReadFile(t->ImportFile), QByteArray("OLD"));
    // Hidden and system files are listed too, so a temporary file under any name would show up.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"import.sdb__"});

    // The limit follows the setting and never exceeds half the free space.
    const qint64 half = QStorageInfo(dir.path()).bytesAvailable() / 2;
    qputenv("TAMBER_MAX_IMPORT_MB", "3");
    // 3 MB is 3145728 bytes, and that is the limit unless half the free space is smaller.
    QCOMPARE(TDataTransfer::ImportSizeLimit(dir.path()), std::min<qint64>(3 * 1024 * 1024, half));
    qunsetenv("TAMBER_MAX_IMPORT_MB");
    // Without the variable the ceiling is 1 GiB. The free space may grow between the two readings,
    // hence the slack of 4 MiB and the <= instead of an exact match.
    QVERIFY(TDataTransfer::ImportSizeLimit(dir.path()) <= std::min<qint64>(1024LL * 1024 * 1024, half + 4096 * 1024));

    // With the 64 KiB limit lifted, the same import from the same portal goes through, so its size
    // was the only reason for the refusal.
    t->MaxImportSize = -1;
    QVERIFY2(t->DownloadImportData(), qPrintable(t->ErrorMsg()));
    QVERIFY(ReadFile(t->ImportFile).startsWith("SQLite format 3"));
}

void TestDataTransfer::uploadsAndBlobCookies() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QVERIFY(portal->state().Enrol(guid, "A (B)", "demo.ini", 0, true).has_value());
    QTemporaryDir dir;
    auto t = NewTransfer(portal, guid);

    // The queue travels compressed.
    t->ExportFile = dir.filePath("export.sdb");
    QVERIFY(MakeExportDB(t->ExportFile, 1, 7));
    QVERIFY(CompressFile(t->ExportFile));
    int first = portal->logLines().size();
    QVERIFY2(t->UploadExportData(false, ""), qPrintable(portal.LogSince(first).join('\n')));
    QString log = portal.LogSince(first).join('\n');
    QVERIFY2(log.contains("parts{__1") || log.contains("__1"), qPrintable(log));
    QVERIFY(!log.contains("BlobModus"));

    // The trailing 1 confines the fault to one request: the first upload fails and the repeat
    // succeeds without the fault being cleared.
    portal->setFault(TPortalExchange::Upload, TPortalFault{500, 0, -1, TFaultBody::Normal, 1});
    QVERIFY(!t->UploadExportData(false, ""));
    QVERIFY(t->UploadExportData(false, ""));

    // One file per request, uncompressed, with and without a key.
    const QString blobDb = dir.filePath("mblob_export.sdb");
    QVERIFY(MakeExportDB(blobDb, 2, 7, QByteArray("JPEG-BYTES")));
    t->ExportFile = blobDb;
    first = portal->logLines().size();
    // The key "7 - 2" matches the MOrder 7 and the Id 2 of the row made above. An empty key must
    // leave the BlobKey cookie out altogether instead of sending it empty.
    QVERIFY2(t->UploadExportData(true, "7 - 2"), qPrintable(portal.LogSince(first).join('\n')));
    QVERIFY2(t->UploadExportData(true, ""), qPrintable(portal.LogSince(first).join('\n')));
    const QStringList lines = portal.LogSince(first);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).contains("BlobModus=1") && lines.at(0).contains("BlobKey=7 - 2"), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(1).contains("BlobModus=1") && !lines.at(1).contains("BlobKey"), qPrintable(lines.at(1)));

    // The blob cookies do not follow into later requests.
    first = portal->logLines().size();
    // Reusing the same transfer object is what makes this check count: a fresh one would have no
    // blob cookies to carry over.
    t->ImportFile = dir.filePath("import.sdb__");
    QVERIFY(t->DownloadImportData());
    log = portal.LogSince(first).join('\n');
    QVERIFY2(!log.contains("BlobModus") && log.contains("Configuration=" + guid), qPrintable(log));
}

void TestDataTransfer::geocoding() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TGeoJob job;
    job.Tenant = 4711;
    job.RecordId = "17";
    job.Country = "DE";
    job.ZipCode = "10115";
    job.Town = "Berlin";
    job.Street = QString::fromUtf8("Invalidenstraße");
    job.HNr = "1";
    job.TableFlag = "O";
    QVERIFY(portal->state().AddGeoJob(job) > 0);
    // The portal takes results only for a tenant with an approved device.
    QVERIFY(portal->state().Enrol("0F8FAD5B-D9CB-469F-A165-70867728950E", "Test (Firma)", "demo.ini", 4711, true));

    auto t = NewTransfer(portal, "");
    // The reply is a list of lines without names, so a value is found by its position: the record
    // id at 0, the street at 5.
    const QStringList lines = t->DownloadGeocodingData("4711").split("\r\n");
    QVERIFY(lines.size() >= 8);
    QCOMPARE(lines.at(0), QStringLiteral("17"));
    QCOMPARE(lines.at(5), QString::fromUtf8("Invalidenstraße"));

    int first = portal->logLines().size();
    QVERIFY(t->UploadGeocodingData("4711", "O", "17", "0,0", "0"));
    QCOMPARE(t->HTTPClient->GetResponseCode(), 200);
    QString log = portal.LogSince(first).join('\n');
    QVERIFY2(log.contains("License=4711") && log.contains("result O 17: 0,0 quality 0"), qPrintable(log));

    // Without a position the numbering starts at the table flag.
    first = portal->logLines().size();
    // An empty position shows in the log as a lone comma. Record 18 was never added as a job, yet
    // the upload succeeds.
    QVERIFY(t->UploadGeocodingData("4711", "O", "18", "", "0"));
    log = portal.LogSince(first).join('\n');
    QVERIFY2(log.contains("result O 18: , quality 0"), qPrintable(log));
}
