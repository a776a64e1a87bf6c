/*
 * Plays whole transfer cycles between an application object and a local test portal, from queued
 * data through upload and download to the import. TestDevice brings a new device to the state in
 * which it can work, with TestHost collecting its messages and GateSleeper replacing its waiting
 * times. A test then calls DataSave, which prepares the export, DataTransfer, which exchanges the
 * files, and again DataSave or ExecImportData, which take over the results. The portal's log, the
 * files on disk and the database rows show what happened. Device and portal errors must be checked
 * before use, since their constructors cannot stop a test.
 */
#include "tst_transfercycle.h"

#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "net/datatransfer.h"
#include "testportal.h"
#include "testsmtpserver.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <condition_variable>
#include <mutex>

namespace {

// Collects the messages the application object shows.
class TestHost : public IFormHost {
public:
    void ShowPopupMessage(const QString& msg, bool) override {
        // The lock is needed because delayed tasks run beside the test thread and may show
        // messages while the test takes them.
        std::lock_guard guard(Lock);
        Messages.append(msg);
    }
    void SetFormByThread(int, bool) override {}
    void SetEditText(TDefaultEdit*, const QString&) override {}
    std::optional<QList<TServiceEntry>> CheckedServiceItems(TControlObject*) override { return std::nullopt; }
    // Returns the messages and empties the list under one lock, so none is lost in between and the
    // next check sees new ones alone.
    QStringList Take() {
        std::lock_guard guard(Lock);
        QStringList out = Messages;
        Messages.clear();
        return out;
    }

private:
    std::mutex Lock;
    QStringList Messages;
};

// Returns at once, except that waits of a second or more (task delays) block
// until Open() while the gate is closed.
class GateSleeper final : public TSleeper {
public:
    void Sleep(int ms) override {
        // Counts the requested time before any blocking. Tests can so check that a wait of 10 s
        // was asked for without spending it.
        TotalMs.fetch_add(ms);
        // The limit is 999 and not 1000 because the shortest delay used in the task tests is 999
        // ms and must be held back as well.
        if (ms < 999)
            return;
        std::unique_lock lock(Lock);
        // The condition lets the call through at once when the gate is open, and sends it back to
        // waiting after a wake-up without Open().
        Opened.wait(lock, [this] { return IsOpen; });
        // Raised when a delay has passed the gate, not when it starts; the mutex is held again at
        // this point.
        ++Passed;
    }
    void Open() {
        std::lock_guard guard(Lock);
        IsOpen = true;
        Opened.notify_all();
    }
    void Close() {
        std::lock_guard guard(Lock);
        IsOpen = false;
    }
    int PassedCount() {
        std::lock_guard guard(Lock);
        return Passed;
    }
    std::atomic<long long> TotalMs{0};

private:
    std::mutex Lock;
    std::condition_variable Opened;
    bool IsOpen = true;
    int Passed = 0;
};

// Holds the database lock from connecting to disconnecting, so the application's own threads
// cannot use or close the connection in between.
QString Scalar(TMobileDB& db, const QString& sql) {
    std::lock_guard guard(db);
    db.EnsureConnected();
    const QString value = db.ExecSQLScalar(sql);
    db.Disconnect();
    return value;
}

// Counts matching lines, not matches: a line that contains the text twice adds one.
int CountLines(const QStringList& log, const QString& what) {
    int n = 0;
    for (const QString& line : log)
        n += line.contains(what) ? 1 : 0;
    return n;
}

} // namespace

// A device enrolled at the test portal with its first import database active.
struct TestDevice {
    QTemporaryDir Dir;
    // Declared before App, because App keeps a pointer to it; members are destroyed in reverse
    // order, so the host outlasts the application.
    TestHost Host;
    std::shared_ptr<GateSleeper> Sleeper = std::make_shared<GateSleeper>();
    std::unique_ptr<TMAppObject> App;
    int Order = 0;
    // Stays empty when the set-up worked. Otherwise it names the step that failed, and the steps
    // after it were not done.
    QString Error;

    // The order matters: the first InitDB creates the databases and with them the id used for
    // enrolment. The portal has to know that id before the import can be downloaded, and the
    // second InitDB then finds the import.
    explicit TestDevice(TestPortal& portal) {
        App = std::make_unique<TMAppObject>(Dir.path());
        App->SetFormHost(&Host);
        App->SetSleeper(Sleeper);
        if (App->InitDB() != 1) {
            Error = "a fresh data folder should give start state 1";
            return;
        }
        const QString guid = App->GetSysValue(101);
        if (!portal->state().Enrol(guid, "Test (Firma)", "demo.ini", 0, true)) {
            Error = "enrolment failed";
            return;
        }
        TDataTransfer t;
        t.WebToolsURL = portal->webToolsUrl();
        t.AConfiguration = guid;
        // The first import is fetched directly and written under its final name, so the second
        // InitDB can open it without an import step.
        t.ImportFile = App->DBDataPath + "import.sdb";
        if (!t.DownloadImportData()) {
            Error = "first import failed: " + t.ErrorMsg();
            return;
        }
        const int state = App->InitDB();
        if (state != 4) {
            Error = QStringLiteral("start state %1 instead of 4").arg(state);
            return;
        }
        // The order comes from the imported data, so the values stored below belong to an order
        // that exists.
        Order = Scalar(*App->DB1, "SELECT MIN(Id) FROM MOrder").toInt();
        App->MOrder = Order;
        App->SetMData(10, "Zählerstand 42");
        // Drops the messages of the set-up, so tests compare their own alone.
        Host.Take();
    }
    ~TestDevice() {
        // A test may have released App already, hence the check. Otherwise a running cycle is
        // awaited first, because it still uses the host and the folder.
        if (App)
            App->WaitForDataTransferFinish();
        App.reset();
    }
    // Queues n photo files (DType 50, one offset each).
    QStringList QueuePhotos(int n) {
        QStringList paths;
        for (int i = 1; i <= n; ++i) {
            const QString path = App->FotoPath + QStringLiteral("foto%1.jpg").arg(i);
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(QByteArray("JPEG") + QByteArray::number(i));
            f.close();
            App->Offset2 = i;
            App->SetMData(50, path);
            paths << path;
        }
        // Put back to 0 so that values stored later do not land under the offset of the last
        // photo.
        App->Offset2 = 0;
        return paths;
    }
    QString IdFile() const { return App->DBDataPath + QString::number(App->License.load()) + ".txt"; }
    // Gives one character per photo row in the order of the ids, "-" for a row without a value.
    // With three photos "111" means that all are marked as uploaded. The inner query sorts the
    // rows before they are joined.
    QString Value5Counts() {
        return Scalar(*App->DB0, "SELECT group_concat(IFNULL(Value5,'-'),'') FROM (SELECT Value5 FROM MExport "
                                 "WHERE DType=50 ORDER BY Id)");
    }
};

void TestTransferCycle::initTestCase() {
    QVERIFY(Dir.isValid());
    QVERIFY2(CA.Create(Dir.path(), "cycle"), qPrintable(CA.Error));
    // Set before any device is made, because its first import already goes over HTTPS.
    qputenv("TAMBER_CA_FILE", CA.CAFile.toLocal8Bit());
}

void TestTransferCycle::fullCycle() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TestDevice device(portal);
    QVERIFY2(device.Error.isEmpty(), qPrintable(device.Error));
    TMAppObject& app = *device.App;
    const QStringList photos = device.QueuePhotos(7);
    // The save writes the hand-over copy export.sdb_, which the transfer below picks up.
    QVERIFY(app.DataSave(true, false));
    QVERIFY(QFile::exists(app.DBDataPath + "export.sdb_"));

    // Enrolment and first import are in the log already; counting starts behind them.
    const int first = portal->logLines().size();
    app.Mask = 120;
    int completions = 0;
    // The handler is good for one call: it runs once at the end of the cycle and is unset
    // afterwards, as the checks below show.
    app.OnTransferCompleteProc.Set([&](int type, bool init) {
        QCOMPARE(type, -1);
        QCOMPARE(init, false);
        ++completions;
    });
    app.DataTransfer(false);
    QCOMPARE(completions, 1);
    QVERIFY(!app.OnTransferCompleteProc.Assigned());
    QVERIFY(!app.TransferWorking);
    QVERIFY(!app.GetLastTransferInfo().isEmpty());

    const QStringList log = portal.LogSince(first);
    QCOMPARE(CountLines(log, "export "), 1);
    QCOMPARE(CountLines(log, "BlobModus=1"), 7);
    const QStringList messages = device.Host.Take();
    // The photo count is reported after five files and once more at the end, so seven photos give
    // the messages 5 and 7.
    QCOMPARE(messages, (QStringList{"Datentransfer gestartet", "Anzahl der versendeten Bild-Dateien: 5",
                                    "Anzahl der versendeten Bild-Dateien: 7", "Datenversand abgeschlossen"}));
    QVERIFY(!QFile::exists(app.DBDataPath + "export.sdb"));
    QVERIFY(!QFile::exists(app.DBDataPath + "export.sdb_"));
    QVERIFY(!QFile::exists(app.DBDataPath + "mblob_export.sdb"));

    // The Id file names the seven uploaded rows.
    QFile idFile(device.IdFile());
    QVERIFY(idFile.open(QIODevice::ReadOnly));
    const QStringList ids = QString::fromUtf8(idFile.readAll()).split('\n', Qt::SkipEmptyParts);
    idFile.close();
    QCOMPARE(ids.size(), 7);
    // The ids stand in the file in the order of the rows, so both lists can be compared as plain
    // text.
    QCOMPARE(ids.join(','), Scalar(*app.DB0, "SELECT group_concat(Id) FROM (SELECT Id FROM MExport WHERE DType=50 "
                                             "ORDER BY Id)"));
    // The queue upload carried the work values; the device number and time went into SysData.
    QVERIFY(QFile::exists(app.DB1->DataSource() + "_"));

    // The next save marks them uploaded.
    QVERIFY(app.DataSave(true, false));
    // Value5 becomes 1 for the rows named in the Id file. The file is then used up and must be
    // gone, or the next cycle would start with old ids.
    QCOMPARE(device.Value5Counts(), QStringLiteral("1111111"));
    QVERIFY(!QFile::exists(device.IdFile()));

    // The downloaded import confirms them through MBlob: files deleted, rows final.
    QVERIFY(app.ExecImportData());
    QCOMPARE(device.Host.Take(), QStringList{"Neue Daten empfangen"});
    // The step from 1 to 2 needs the portal's confirmation; the photos are deleted here and not
    // right after the upload.
    QCOMPARE(device.Value5Counts(), QStringLiteral("2222222"));
    for (const QString& p : photos)
        QVERIFY2(!QFile::exists(p), qPrintable(p));
}

// Two kinds of fault hit two stages. A status of 500 with -1 is an answer that refuses the upload;
// a status of 0 with 0 cuts the connection without an answer.
void TestTransferCycle::refusedUploadsKeepData_data() {
    QTest::addColumn<int>("exchange");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("dropAfter");
    QTest::newRow("queue refused") << int(TPortalExchange::Upload) << 500 << qint64(-1);
    QTest::newRow("queue connection dropped") << int(TPortalExchange::Upload) << 0 << qint64(0);
    QTest::newRow("file refused") << int(TPortalExchange::File) << 500 << qint64(-1);
    QTest::newRow("file connection dropped") << int(TPortalExchange::File) << 0 << qint64(0);
}

void TestTransferCycle::refusedUploadsKeepData() {
    QFETCH(int, exchange);
    QFETCH(int, status);
    QFETCH(qint64, dropAfter);
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TestDevice device(portal);
    QVERIFY2(device.Error.isEmpty(), qPrintable(device.Error));
    TMAppObject& app = *device.App;
    device.QueuePhotos(3);
    QVERIFY(app.DataSave(true, false));
    TPortalFault fault;
    fault.Status = status;
    fault.DropAfter = dropAfter;
    // The fault strikes one request and is then spent, so the second cycle below meets a working
    // portal.
    fault.Times = 1;
    portal->setFault(TPortalExchange(exchange), fault);

    int first = portal->logLines().size();
    // With true the progress messages seen in fullCycle do not appear, so an error is the sole
    // message left to compare.
    app.DataTransfer(true);
    QStringList log = portal.LogSince(first);
    const bool queueFault = TPortalExchange(exchange) == TPortalExchange::Upload;
    if (queueFault) {
        // The export stays, uncompressed, and no file went out; the download still ran.
        QCOMPARE(device.Host.Take(), QStringList{"Fehler beim Datenversand!"});
        QVERIFY(QFile::exists(app.DBDataPath + "export.sdb"));
        TMobileDB kept(app.DBDataPath + "export.sdb");
        // A database that opens and still holds the three photo rows shows that the export was
        // left readable and complete, ready to be sent again.
        QVERIFY(kept.Connect());
        QCOMPARE(kept.SQLSelectCount("MExport", "DType=50"), 3);
        kept.Disconnect();
        QCOMPARE(CountLines(log, "BlobModus=1"), 0);
        QVERIFY(QFile::exists(app.DB1->DataSource() + "_"));
        QVERIFY(app.GetLastTransferInfo().isEmpty());
    } else {
        // One file waited (10 s through the sleeper); the others went out.
        QVERIFY(device.Sleeper->TotalMs >= 10000);
        QFile idFile(device.IdFile());
        QVERIFY(idFile.open(QIODevice::ReadOnly));
        // The ids of the two uploaded photos are noted and the refused one is not. The next save
        // therefore marks two rows and leaves the third to be sent.
        QCOMPARE(QString::fromUtf8(idFile.readAll()).split('\n', Qt::SkipEmptyParts).size(), 2);
    }

    // A new save and the next cycle: the kept export goes first, the missing file follows.
    QVERIFY(app.DataSave(true, false));
    first = portal->logLines().size();
    app.DataTransfer(true);
    log = portal.LogSince(first);
    QCOMPARE(CountLines(log, "export "), 1);
    // After a refused queue no photo had gone out, so all three follow now. After a refused file
    // two were already marked, and one is left.
    QCOMPARE(CountLines(log, "BlobModus=1"), queueFault ? 3 : 1);
    QVERIFY(!QFile::exists(app.DBDataPath + "export.sdb"));
    if (queueFault)
        QVERIFY(QFile::exists(app.DBDataPath + "export.sdb_")); // the copy waits for the next cycle
    QVERIFY(app.DataSave(true, false));
    // Whatever the fault was, two cycles and the save after them end with the three photos marked
    // as uploaded.
    QCOMPARE(device.Value5Counts(), QStringLiteral("111"));
}

// The second column tells how far the bad file gets. Empty, truncated and non-zlib answers already
// fail during the download and leave no new import; the import of another device arrives whole and
// is turned down later by ExecImportData.
void TestTransferCycle::badImportDiscarded_data() {
    QTest::addColumn<int>("body");
    QTest::addColumn<bool>("downloaded");
    QTest::newRow("empty") << int(TFaultBody::Empty) << false;
    QTest::newRow("truncated") << int(TFaultBody::Truncated) << false;
    QTest::newRow("not zlib") << int(TFaultBody::NotZlib) << false;
    QTest::newRow("other device") << int(TFaultBody::OtherDevice) << true;
}

void TestTransferCycle::badImportDiscarded() {
    QFETCH(int, body);
    QFETCH(bool, downloaded);
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TestDevice device(portal);
    QVERIFY2(device.Error.isEmpty(), qPrintable(device.Error));
    TMAppObject& app = *device.App;
    const QString import = app.DB1->DataSource();
    QFile f(import);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The bytes of the active import are kept to prove at the end that no bad download has changed
    // it.
    const QByteArray before = f.readAll();
    f.close();

    TPortalFault fault;
    fault.Body = TFaultBody(body);
    portal->setFault(TPortalExchange::Import, fault);
    app.DataTransfer(true);
    // A finished download waits beside the active import under its name plus "_". A file with two
    // underscores must not remain in any of the cases.
    QCOMPARE(QFile::exists(import + "_"), downloaded);
    QVERIFY(!QFile::exists(import + "__"));
    device.Host.Take();
    // With nothing to import the call returns true, as that is no error; it returns false when a
    // waiting import had to be discarded. The expected value is thus the opposite of the column.
    QCOMPARE(app.ExecImportData(), !downloaded);
    if (downloaded)
        QCOMPARE(device.Host.Take(), QStringList{"Neue Daten sind ungültig und werden verworfen!"});
    QVERIFY(!QFile::exists(import + "_"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    // Besides having the same bytes, the old import must still open and answer a query.
    QVERIFY(!Scalar(*app.DB1, "SELECT count(*) FROM MApplication").isEmpty());
}

// Each row starts a task with 3000 and then a second one; the column gives the number of full
// cycles the pair may cause.
void TestTransferCycle::tasks_data() {
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("cycles");
    QTest::newRow("3000 then 999: one cycle") << 999 << 1;
    QTest::newRow("3000 then 5000: no cycle") << 5000 << 0;
    QTest::newRow("3000 then 20000: cancelled") << 20000 << 0;
    QTest::newRow("3000 then 0: cancelled") << 0 << 0;
}

void TestTransferCycle::tasks() {
    QFETCH(int, second);
    QFETCH(int, cycles);
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TestDevice device(portal);
    QVERIFY2(device.Error.isEmpty(), qPrintable(device.Error));
    TMAppObject& app = *device.App;
    const int first = portal->logLines().size();
    // The gate is closed before the first task, so its delay cannot end before the second call has
    // been made. Without this the result would depend on thread timing.
    device.Sleeper->Close();
    app.ExecuteTask(3000);
    app.ExecuteTask(second);
    device.Sleeper->Open();
    // The values 0 and 20000 start no delay of their own, so only the first task passes the gate;
    // 999 and 5000 add a second one.
    const int delays = (second > 0 && second < 20000) ? 2 : 1;
    // The delays end on other threads, so the count is polled until it is reached.
    QTRY_COMPARE(device.Sleeper->PassedCount() >= delays, true);
    if (cycles > 0)
        QTRY_COMPARE(CountLines(portal.LogSince(first), "transfer"), 1); // the import download ends a cycle
    app.WaitForDataTransferFinish();
    // Once the application is gone no job can add to the log, which makes the count below final.
    // It matters most for the rows that expect no cycle.
    device.App.reset(); // waits for running jobs
    // The blank after the path is part of the search text: it matches requests to webtools.dll
    // itself and not longer paths such as webtools.dll/transfer. A cycle makes one such request.
    QCOMPARE(CountLines(portal.LogSince(first), "/tools/webtools.dll "), cycles);
}

void TestTransferCycle::secondCycleReturnsAtOnce() {
    TestPortal portal(CA);
    QVERIFY2(portal.Error.isEmpty(), qPrintable(portal.Error));
    TestDevice device(portal);
    QVERIFY2(device.Error.isEmpty(), qPrintable(device.Error));
    TMAppObject& app = *device.App;
    app.SetLastTransferInfo("01.01.2024 10:00");
    // Setting the flag by hand takes the place of a second thread. The call below must return
    // without a request and leave the flag alone, since it belongs to the cycle that is running.
    app.TransferWorking = true; // a cycle runs
    app.Mask = 161;
    bool called = false;
    app.OnTransferCompleteProc.Set([&](int, bool) { called = true; });
    const int first = portal->logLines().size();
    app.DataTransfer(false);
    QVERIFY(portal.LogSince(first).isEmpty());
    QVERIFY(app.GetLastTransferInfo().isEmpty());
    QVERIFY(app.TransferWorking);
    // Without this the next call would also return at once.
    app.TransferWorking = false;

    // On a screen outside the list the handler is not called, but it is cleared.
    app.DataTransfer(true);
    QVERIFY(!called);
    QVERIFY(!app.OnTransferCompleteProc.Assigned());

    // Without connection: the error, and the hand-over copy stays.
    QVERIFY(app.DataSave(true, false));
    // The first request of the cycle's connection check is answered with 503, once. For the
    // application this counts as no connection, and the cycle ends with the export copy untouched.
    portal->setFault(TPortalExchange::Check, TPortalFault{503, 0, -1, TFaultBody::Normal, 1});
    device.Host.Take();
    app.DataTransfer(true);
    QCOMPARE(device.Host.Take(), QStringList{"Bitte prüfen Sie Ihre Datenverbindung!"});
    QVERIFY(QFile::exists(app.DBDataPath + "export.sdb_"));
}

void TestTransferCycle::supportMail() {
    QTemporaryDir mailDir;
    TestSMTPServer server("plain", CA.CertFile, CA.KeyFile, mailDir.path());
    QVERIFY2(server.Error.isEmpty(), qPrintable(server.Error));
    QTemporaryDir dataDir;
    TestHost host;
    TMAppObject app(dataDir.path());
    app.SetFormHost(&host);
    app.SetSleeper(std::make_shared<TNoSleeper>());
    QCOMPARE(app.InitDB(), 1);

    // Not configured: a clear message, no mail.
    qunsetenv("TAMBER_SMTP_HOST");
    qunsetenv("TAMBER_SUPPORT_MAIL");
    QVERIFY(!app.SendDBToSupport("*.sdb"));
    QVERIFY(host.Take().join('\n').contains("TAMBER_SMTP_HOST"));
    // Nothing matching: no mail at all, and that is a success.
    QVERIFY(app.SendDBToSupport("*.none"));

    qputenv("TAMBER_SMTP_HOST", QStringLiteral("127.0.0.1:%1").arg(server.Port).toLatin1());
    qputenv("TAMBER_SUPPORT_MAIL", "support@tamber.test");
    // The 80 files in one subfolder exceed what goes into a single mail and force a split.
    const QString backups = app.DBDataPath2 + "4711/";
    QVERIFY(QDir().mkpath(backups));
    for (int i = 0; i < 80; ++i) {
        // The counter is padded to five digits, so 7 gives 240101120000007.sdb. The names stay
        // distinct and have equal length.
        QFile f(backups + QStringLiteral("2401011200%1.sdb").arg(i, 5, 10, QChar('0')));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("backup");
    }
    // Clears the messages of the unconfigured attempts.
    host.Take();
    QVERIFY(app.SendDBToSupport("*.sdb"));
    // Unset before the checks, because a failing check leaves the function and the values would
    // stay for later code.
    qunsetenv("TAMBER_SMTP_HOST");
    qunsetenv("TAMBER_SUPPORT_MAIL");
    // A mail takes up to 35 files from one folder, and each mail is announced by its own message.
    // The 80 backups make 35, 35 and 10; the single database of the application itself goes out
    // first.
    QCOMPARE(host.Take(), (QStringList{"1 Dateien zum Versand gefunden", "35 Dateien zum Versand gefunden",
                                       "35 Dateien zum Versand gefunden", "10 Dateien zum Versand gefunden"}));
    QCOMPARE(server.Count(), 4);
    const QString name = app.GetSysValue(2);
    const QList<QPair<QString, int>> expected{{"intern", 1}, {"4711", 35}, {"4711", 35}, {"4711", 10}};
    for (int i = 0; i < 4; ++i) {
        const QByteArray message = server.Message(i + 1);
        // The subject joins the device's name and the folder, and the line break in the search
        // makes sure that nothing follows.
        QVERIFY2(message.contains("Subject: " + (name + ": " + expected[i].first).toUtf8() + "\r\n"),
                 qPrintable(message.left(600)));
        QCOMPARE(int(message.count("Content-Disposition: attachment")), expected[i].second);
        // Without SysData 25 the support address is also the sender.
        QCOMPARE(server.Envelope(i + 1).value(0), QStringLiteral("support@tamber.test"));
    }
}
