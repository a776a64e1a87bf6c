// End-to-end: the real client (driven by tamber-journey in child processes) against
// the reference portal over HTTPS with the demo scenario. The steps build on each
// other: first start, the technician's journey through a fault-service order, and an
// order interrupted by SIGKILL and resumed. The checks are on what the portal received.
#include "e2eenv.h"

#include "portal/geogazetteer.h"
#include "portal/sqlitedb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

// Fault-service orders of the demo (scenario 3000) that the journeys work on.
constexpr qint64 kFirstOrder = 30001;
constexpr qint64 kSecondOrder = 30003;

// A lookup value of the device's import database: the key (Value) of a name, or
// the name (Name0) of a key, in one class.
QString Lookup(const QString& importDb, int cls, const QString& column, const QString& match) {
    TPortalSqlite db;
    if (!db.Open(importDb, false, true))
        return QStringLiteral("<no import database %1>").arg(importDb);
    const QString other = column == QLatin1String("Value") ? QStringLiteral("Name0") : QStringLiteral("Value");
    return db
        .Scalar(QStringLiteral("SELECT %1 FROM MAppValue WHERE Class=?1 AND %2=?2").arg(column, other), {cls, match})
        .toString();
}

QString RowText(const TReceivedRow& r) {
    return QStringLiteral("row %1 order %2 dtype %3 offsets %4/%5 [%6|%7|%8|%9|%10] status %11")
        .arg(r.RowId)
        .arg(r.MOrder)
        .arg(r.DType)
        .arg(r.Offset1)
        .arg(r.Offset2)
        .arg(r.Value[0], r.Value[1], r.Value[2], r.Value[3], r.Value[4], r.Status);
}

QString RowsText(const QVector<TReceivedRow>& rows) {
    QStringList out;
    for (const TReceivedRow& r : rows)
        out << RowText(r);
    return out.join(QLatin1Char('\n'));
}

QVector<TReceivedRow> OfDType(const QVector<TReceivedRow>& rows, int dtype) {
    QVector<TReceivedRow> out;
    for (const TReceivedRow& r : rows)
        if (r.DType == dtype)
            out << r;
    return out;
}

} // namespace

class TE2ETest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStart();
    void technicianJourney();
    void killedMidOrderIsResumed();
    void cameraScanFindingNothing();
    void cameraJourney();
    void geocodingJourney();

private:
    // The arguments with the screenshots of the journey (checked by the driver).
    QStringList Shots(QStringList args) const;
    // The single device the portal knows, with its checks.
    qint64 Device();
    TE2EEnv Env;
    bool FirstStartOk = false;
    bool JourneyOk = false;
};

void TE2ETest::initTestCase() {
    // The client runs on an Xvfb of this test: every screenshot of a journey comes
    // from the X server and fails the journey when it shows its screen blank.
    Env.UseXServer = true;
    QVERIFY2(Env.Prepare(), qPrintable(Env.Error));
    QVERIFY2(Env.StartPortal(), qPrintable(Env.Error));
}

void TE2ETest::cleanupTestCase() {
    Env.StopPortal();
}

QStringList TE2ETest::Shots(QStringList args) const {
    return args << QStringLiteral("--screenshots") << Env.ScreenshotDir();
}

qint64 TE2ETest::Device() {
    const QVector<TPortalDevice> devices = Env.Portal().state().Devices();
    return devices.size() == 1 ? devices.first().MDevice : -1;
}

void TE2ETest::firstStart() {
    const TJourneyRun run =
        Env.Run(Shots({QStringLiteral("--first-start"), QStringLiteral("--name"), QStringLiteral("Hoffmann, Jens"),
                       QStringLiteral("--company"), QStringLiteral("Elektro Hoffmann GmbH"), QStringLiteral("--walk")}));
    // The walk failed when a screen of it showed blank on the X server, or a
    // step did not come; the device is registered all the same.
    FirstStartOk = !run.All(QStringLiteral("STARTSCREEN")).isEmpty();
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(run.Describe()));

    // The portal recorded one enrolment with the name and company typed on the registration screen.
    const QVector<TPortalDevice> devices = Env.Portal().state().Devices();
    QCOMPARE(devices.size(), 1);
    const TPortalDevice& d = devices.first();
    QCOMPARE(d.Name, QStringLiteral("Hoffmann, Jens"));
    QCOMPARE(d.Company, QStringLiteral("Elektro Hoffmann GmbH"));
    QVERIFY(d.Approved);
    QCOMPARE(run.First(QStringLiteral("REGISTERED")).Values.value(QStringLiteral("device")), d.Guid);
    // The client reached the start screen after a transfer that delivered this device's data.
    const TJourneyFact start = run.First(QStringLiteral("STARTSCREEN"));
    QCOMPARE(start.Values.value(QStringLiteral("registered")), QStringLiteral("now"));
    QCOMPARE(start.Values.value(QStringLiteral("mdevice")).toLongLong(), d.MDevice);
    QVERIFY(QFile::exists(Env.ClientDir() + QStringLiteral("import.sdb")));

    // The walk in the same run: "Abschließen" on the meter exchange, after its
    // details were opened, finished the order with its finish rows (time and
    // status 5) and led to the order list.
    const auto walk = [&](const QString& step) {
        for (const TJourneyFact& f : run.All(QStringLiteral("WALK")))
            if (f.Values.value(QStringLiteral("step")) == step)
                return f.Values;
        return QMap<QString, QString>();
    };
    QCOMPARE(walk(QStringLiteral("finish")).value(QStringLiteral("mask")), QStringLiteral("120"));
    // The details' picture element, defined with a colour only, shows that colour.
    QCOMPARE(walk(QStringLiteral("picture")).value(QStringLiteral("color")), QStringLiteral("d3d3d3"));
    const QVector<TReceivedRow> rows = Env.LatestRows(d.MDevice, 10002);
    QVERIFY2(OfDType(rows, 3).size() == 1, qPrintable(RowsText(rows)));
    QVERIFY2(OfDType(rows, 1).size() == 1 && OfDType(rows, 1)[0].Value[0] == QLatin1String("5"),
             qPrintable(RowsText(rows)));
    // The back key went up one level of the order list per press (the second
    // press came during the first one's rebuild), then to the start screen.
    const QMap<QString, QString> twice = walk(QStringLiteral("back-twice"));
    QCOMPARE(twice.value(QStringLiteral("before")), QStringLiteral("3"));
    QCOMPARE(twice.value(QStringLiteral("levels")), QStringLiteral("1"));
    QCOMPARE(twice.value(QStringLiteral("mask")), QStringLiteral("120"));
    QCOMPARE(walk(QStringLiteral("back-to-start")).value(QStringLiteral("mask")), QStringLiteral("0"));
    // The status page (a web view outside a page set) loaded from the portal, its
    // time stamp after a "?".
    const QMap<QString, QString> status = walk(QStringLiteral("status"));
    QCOMPARE(status.value(QStringLiteral("loaded")), QStringLiteral("1"));
    QVERIFY2(QRegularExpression(QStringLiteral("/status\\?\\d{17}$")).match(status.value(QStringLiteral("url"))).hasMatch(),
             qPrintable(status.value(QStringLiteral("url"))));
    // Back from a maintenance order opened from the list: the list, the order closed.
    const QMap<QString, QString> maintenance = walk(QStringLiteral("maintenance-back"));
    QCOMPARE(maintenance.value(QStringLiteral("mask")), QStringLiteral("120"));
    QCOMPARE(maintenance.value(QStringLiteral("morder")), QStringLiteral("0"));
    QCOMPARE(maintenance.value(QStringLiteral("application")), QStringLiteral("0"));
    // The back key with the details' popup open only closed the popup.
    QCOMPARE(walk(QStringLiteral("popup-back")).value(QStringLiteral("mask")), QStringLiteral("220"));
    QVERIFY(!walk(QStringLiteral("done")).isEmpty());
}

void TE2ETest::technicianJourney() {
    if (!FirstStartOk)
        QSKIP("needs a registered device");
    const TJourneyRun run = Env.Run(Shots({QStringLiteral("--journey")}));
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(run.Describe()));
    const qint64 device = Device();
    QVERIFY(device > 0);

    // The screen without its error code was refused with the definition's message.
    const TJourneyFact invalid = run.First(QStringLiteral("INVALID"));
    QCOMPARE(invalid.Values.value(QStringLiteral("message")), QStringLiteral("Bitte den Fehlercode angeben!"));
    QCOMPARE(invalid.Values.value(QStringLiteral("mask")), QStringLiteral("200"));

    const QVector<TReceivedRow> rows = Env.LatestRows(device, kFirstOrder);
    const QString all = RowsText(rows);

    // Exactly these rows, each once, in the order they were entered, all final (status 3).
    const QList<int> expectedOrder = {3001, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 9, 9, 3020, 80, 3, 1};
    QList<int> got;
    for (const TReceivedRow& r : rows)
        got << r.DType;
    QVERIFY2(got == expectedOrder, qPrintable(QStringLiteral("rows of the order:\n") + all));
    for (const TReceivedRow& r : rows) {
        QVERIFY2(r.Status == QLatin1String("3"), qPrintable(RowText(r)));
        QVERIFY2(r.Offset1 == 0 && r.Offset2 == 0, qPrintable(RowText(r)));
    }
    const auto one = [&](int dtype) { return OfDType(rows, dtype).value(0); };
    const auto fact = [&](const QString& key, const QString& dtype) {
        for (const TJourneyFact& f : run.All(key))
            if (f.Values.value(QStringLiteral("dtype")) == dtype)
                return f.Values.value(QStringLiteral("text"));
        return QString();
    };

    // Values as entered: the code upper-cased without blanks, the number with a decimal
    // point, the texts, and the choices as key and description.
    QCOMPARE(one(3001).Value[0], QStringLiteral("F28"));
    QCOMPARE(one(3002).Value[0], QStringLiteral("1.8"));
    const QString cause = fact(QStringLiteral("VALUE"), QStringLiteral("3003"));
    QVERIFY(!cause.isEmpty());
    QCOMPARE(one(3003).Value[0], Lookup(Env.LastImport(device), 300, QStringLiteral("Value"), cause));
    QCOMPARE(one(3003).Value[1], cause);
    QCOMPARE(one(3004).Value[0], QStringLiteral("2"));
    QCOMPARE(one(3004).Value[1], QStringLiteral("dringend"));
    QCOMPARE(one(3005).Value[0], QStringLiteral("1"));
    QCOMPARE(one(3005).Value[1], QStringLiteral("ja"));
    QCOMPARE(one(3006).Value[0], QStringLiteral("Ventil getauscht, Anlage entlüftet"));
    const QString followUp = one(3007).Value[0];
    QVERIFY2(followUp.contains(QLatin1String("15")) && followUp.contains(QLatin1String("03")) &&
                 followUp.contains(QLatin1String("2025")) && followUp.contains(QLatin1String("14:30")),
             qPrintable(RowText(one(3007))));
    QVERIFY2(!one(3008).Value[0].isEmpty(), qPrintable(RowText(one(3008))));
    const QString signer = fact(QStringLiteral("VALUE"), QStringLiteral("3020"));
    QVERIFY(!signer.isEmpty());
    QCOMPARE(one(3020).Value[0], signer);
    static const QRegularExpression finishTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d$"));
    QVERIFY2(finishTime.match(one(3).Value[0]).hasMatch(), qPrintable(RowText(one(3))));
    QCOMPARE(one(1).Value[0], QStringLiteral("5"));

    // Services: one row per ticked service with a quantity (decimal point) and its remark;
    // the tag is the service's lookup key; a quantity of 0 stores nothing.
    QSet<QString> expectedServices, gotServices;
    for (const TJourneyFact& f : run.All(QStringLiteral("SERVICE"))) {
        const QString tag = f.Values.value(QStringLiteral("tag"));
        expectedServices << tag + QLatin1Char('|') + f.Values.value(QStringLiteral("quantity")) + QLatin1Char('|') +
                                f.Values.value(QStringLiteral("memo"));
        QCOMPARE(Lookup(Env.LastImport(device), 301, QStringLiteral("Name0"), tag),
                 f.Values.value(QStringLiteral("name")));
    }
    for (const TReceivedRow& r : OfDType(rows, 9))
        gotServices << r.Value[0] + QLatin1Char('|') + r.Value[1] + QLatin1Char('|') + r.Value[2];
    QCOMPARE(expectedServices.size(), 2);
    QCOMPARE(gotServices, expectedServices);
    const TJourneyFact zero = run.First(QStringLiteral("SERVICE-ZERO"));
    QCOMPARE(zero.Values.value(QStringLiteral("quantity")), QStringLiteral("0"));

    // The signature file arrived intact and belongs to the signature row.
    const TJourneyFact sig = run.First(QStringLiteral("SIGNATURE"));
    const QString localFile = sig.Values.value(QStringLiteral("file"));
    const QString localSha = sig.Values.value(QStringLiteral("sha256"));
    QVERIFY(!localSha.isEmpty());
    QCOMPARE(one(80).Value[0], localFile);
    QCOMPARE(one(80).Value[1], signer); // the signer's name, kept for the caption
    {
        TPortalState& state = Env.Portal().state();
        std::lock_guard<std::mutex> lock(state.Lock());
        const auto files = state.Db().Query(
            QStringLiteral("SELECT RowId, Sha256, StoredFile, Size FROM ReceivedFile WHERE Device=?1 AND DType=80"),
            {device});
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0][0].toLongLong(), one(80).RowId);
        QCOMPARE(files[0][1].toString(), localSha);
        QString stored = files[0][2].toString();
        if (QFileInfo(stored).isRelative())
            stored = Env.Dir() + QStringLiteral("/portal/") + stored;
        QCOMPARE(Sha256OfFile(stored), localSha);
    }
    bool listed = false;
    for (const TBlobListing& b : Env.Portal().state().BlobListing(device))
        if (b.Row.Id == one(80).RowId)
            listed = b.Status == QLatin1String("1");
    QVERIFY2(listed, "the portal's file list does not confirm the signature");

    // Nothing that belongs only to the device left it (the completion time is kept in MData).
    QVERIFY(OfDType(Env.ReceivedRows(device), 99).isEmpty());
    QCOMPARE(Env.Portal().state().OrderStates().value(kFirstOrder).Status1.toString(), QStringLiteral("5"));

    // After the next cycle the portal's confirmation removed the local file and marked its queue row.
    QVERIFY2(!QFile::exists(localFile), qPrintable(localFile));
    TPortalSqlite work;
    QVERIFY(work.Open(Env.ClientDir() + QStringLiteral("work.sdb"), false, true));
    const auto queued =
        work.Query(QStringLiteral("SELECT Value5 FROM MExport WHERE Id=?1 AND DType=80"), {one(80).RowId});
    QCOMPARE(queued.size(), 1);
    QCOMPARE(queued[0][0].toString(), QStringLiteral("2"));
    JourneyOk = true;
}

void TE2ETest::killedMidOrderIsResumed() {
    if (!JourneyOk)
        QSKIP("needs the completed first journey");
    const TJourneyRun killed = Env.RunUntilThenKill({QStringLiteral("--until-mid-order")}, QStringLiteral("MID-ORDER"));
    QVERIFY2(killed.Finished && killed.Status == QProcess::CrashExit, qPrintable(killed.Describe()));
    QVERIFY2(!killed.All(QStringLiteral("MID-ORDER")).isEmpty(), qPrintable(killed.Describe()));

    const TJourneyRun run = Env.Run({QStringLiteral("--resume-check")});
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(run.Describe()));
    // The restarted client reopened the interrupted order with the reading stored before the kill.
    const TJourneyFact resumed = run.First(QStringLiteral("RESUMED"));
    QCOMPARE(resumed.Values.value(QStringLiteral("order")).toLongLong(), kSecondOrder);
    QCOMPARE(resumed.Values.value(QStringLiteral("application")), QStringLiteral("3000"));
    QCOMPARE(resumed.Values.value(QStringLiteral("code")), QStringLiteral("E5"));

    const qint64 device = Device();
    // The abnormal end reached the portal once: no order of its own, the order then open as Value1.
    QVector<TReceivedRow> abnormal;
    for (const TReceivedRow& r : Env.LatestRows(device, 0))
        if (r.DType == 49)
            abnormal << r;
    QVERIFY2(abnormal.size() == 1, qPrintable(RowsText(Env.LatestRows(device, 0))));
    QCOMPARE(abnormal[0].Value[0], QString::number(kSecondOrder));
    QCOMPARE(abnormal[0].Status, QStringLiteral("3"));
    QVERIFY2(QStringLiteral("123").contains(abnormal[0].Value[2]) && abnormal[0].Value[2].size() == 1,
             qPrintable(RowText(abnormal[0])));
    static const QRegularExpression logTime(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(logTime.match(abnormal[0].Value[3]).hasMatch(), qPrintable(RowText(abnormal[0])));

    // The code stored before the kill arrived; stored again after the resume, the new row
    // superseded it.
    const QVector<TReceivedRow> rows = Env.LatestRows(device, kSecondOrder);
    const QVector<TReceivedRow> codes = OfDType(rows, 3001);
    QVERIFY2(codes.size() == 2, qPrintable(RowsText(rows)));
    QCOMPARE(codes[0].Value[0], QStringLiteral("E5"));
    QCOMPARE(codes[0].Status, QStringLiteral("2"));
    QCOMPARE(codes[1].Value[0], QStringLiteral("E5"));
    QCOMPARE(codes[1].Status, QStringLiteral("3"));
    QVERIFY2(OfDType(rows, 1).size() == 1 && OfDType(rows, 1)[0].Value[0] == QLatin1String("5"),
             qPrintable(RowsText(rows)));
}

// A scan whose frames carry no code runs out of time: the journey reports it and
// ends as a failed step (the watch of the live picture once outlived the step and
// ended the driver with a smashed stack).
void TE2ETest::cameraScanFindingNothing() {
    if (!FirstStartOk)
        QSKIP("needs a registered device");
    const QString frames = Env.Dir() + QStringLiteral("/noise-frames");
    QVERIFY(QDir().mkpath(frames));
    for (int i = 0; i < 3; ++i) {
        QImage noise(320, 240, QImage::Format_Grayscale8);
        for (int y = 0; y < noise.height(); ++y)
            for (int x = 0; x < noise.width(); ++x)
                noise.scanLine(y)[x] = uchar((x * 7 + y * 13 + i * 31) % 97 + 80);
        QVERIFY(noise.save(QStringLiteral("%1/%2.png").arg(frames).arg(i)));
    }
    qputenv("TAMBER_CAMERA_SOURCE", "file:" + frames.toUtf8());
    Env.ExtraEnv.insert(QStringLiteral("TAMBER_JOURNEY_SCAN_MS"), QStringLiteral("2500"));
    const TJourneyRun run = Env.Run({QStringLiteral("--camera-scan")});
    Env.ExtraEnv.remove(QStringLiteral("TAMBER_JOURNEY_SCAN_MS"));
    qunsetenv("TAMBER_CAMERA_SOURCE");
    QVERIFY2(run.Finished && run.Status == QProcess::NormalExit && run.ExitCode == 1, qPrintable(run.Describe()));
    QVERIFY2(run.Err.contains(QStringLiteral("the scanned meter number")), qPrintable(run.Describe()));
}

// A meter exchange with the camera fed by the demo's frames: the scanned meter
// number arrives as the edit's value, the photo arrives byte for byte.
void TE2ETest::cameraJourney() {
    if (!FirstStartOk)
        QSKIP("needs a registered device");
    qputenv("TAMBER_CAMERA_SOURCE", "file:" + qgetenv("TAMBER_SOURCE_DIR") + "/scenarios/demo/camera");
    const TJourneyRun run = Env.Run(Shots({QStringLiteral("--camera")}));
    qunsetenv("TAMBER_CAMERA_SOURCE");
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(run.Describe()));
    const qint64 device = Device();
    constexpr qint64 kMeterOrder = 10001;
    const QVector<TReceivedRow> rows = Env.LatestRows(device, kMeterOrder);
    const QString scanned = run.First(QStringLiteral("SCAN")).Values.value(QStringLiteral("text"));
    QCOMPARE(scanned, QStringLiteral("4001234567891"));
    const QVector<TReceivedRow> numbers = OfDType(rows, 1003);
    QVERIFY2(numbers.size() == 1, qPrintable(RowsText(rows)));
    QCOMPARE(numbers[0].Value[0], scanned);

    const TJourneyFact photo = run.First(QStringLiteral("PHOTO"));
    const QString localSha = photo.Values.value(QStringLiteral("sha256"));
    QVERIFY(!localSha.isEmpty());
    const QVector<TReceivedRow> photos = OfDType(rows, 60);
    QVERIFY2(photos.size() == 1, qPrintable(RowsText(rows)));
    QCOMPARE(photos[0].Value[0], photo.Values.value(QStringLiteral("file")));
    // The nameplate's photo came from the camera page with the preview panel, and
    // the details' share link found it: the photo taken last.
    const QVector<TJourneyFact> taken = run.All(QStringLiteral("PHOTO"));
    QCOMPARE(taken.size(), 2);
    QCOMPARE(taken[1].Values.value(QStringLiteral("dtype")), QStringLiteral("62"));
    // (The file itself is gone by now: sent and confirmed.)
    QCOMPARE(QDir::cleanPath(run.First(QStringLiteral("SHARE")).Values.value(QStringLiteral("file"))),
             QDir::cleanPath(taken[1].Values.value(QStringLiteral("file"))));
    QCOMPARE(OfDType(rows, 62).size(), 1);
    TPortalState& state = Env.Portal().state();
    std::lock_guard<std::mutex> lock(state.Lock());
    const auto files = state.Db().Query(
        QStringLiteral("SELECT RowId, Sha256, StoredFile FROM ReceivedFile WHERE Device=?1 AND DType=60"), {device});
    QCOMPARE(files.size(), 1);
    QCOMPARE(files[0][0].toLongLong(), photos[0].RowId);
    QCOMPARE(files[0][1].toString(), localSha);
    QString stored = files[0][2].toString();
    if (QFileInfo(stored).isRelative())
        stored = Env.Dir() + QStringLiteral("/portal/") + stored;
    QCOMPARE(Sha256OfFile(stored), localSha);
}

// "Adressen geocodieren" with the portal's geocoder and a replayed drive: the orders
// get their coordinates and a quality on the portal, and the transfer after it
// carries the device's position (SysData 113/114/118). A job takes about eleven
// seconds (the device waits 5 s before each step), so ./test geocodes the first
// four demo orders; TAMBER_GEOCODE_ORDERS=all (or a number) takes more.
void TE2ETest::geocodingJourney() {
    if (!FirstStartOk)
        QSKIP("needs a registered device");
    const QString wanted = qEnvironmentVariable("TAMBER_GEOCODE_ORDERS", QStringLiteral("4"));
    const int maxOrders = wanted == QLatin1String("all") ? 0 : qMax(1, wanted.toInt());
    const TScenario scenario = Env.Portal().scenario();
    TPortalState& state = Env.Portal().state();
    const int jobs = AddOrderGeoJobs(state, scenario, 0, maxOrders);
    QVERIFY(jobs > 0);
    Env.ExtraEnv.insert(QStringLiteral("TAMBER_POSITION_SOURCE"),
                        QStringLiteral("nmea:") + qEnvironmentVariable("TAMBER_SOURCE_DIR") +
                            QStringLiteral("/scenarios/demo/drive.nmea"));
    Env.ExtraEnv.insert(QStringLiteral("TAMBER_GEOCODER_URL"), Env.Portal().geocoderUrl());
    // Two geocoder requests per job at one per second, plus the transfers.
    const TJourneyRun run =
        Env.Run(Shots({QStringLiteral("--geocode"), QString::number(jobs * 20 + 60), QStringLiteral("--until-done")}),
                (jobs * 20 + 240) * 1000);
    Env.ExtraEnv.remove(QStringLiteral("TAMBER_POSITION_SOURCE"));
    Env.ExtraEnv.remove(QStringLiteral("TAMBER_GEOCODER_URL"));
    QVERIFY2(run.Finished && run.ExitCode == 0, qPrintable(run.Describe()));

    // Each order's coordinate is the one the portal's geocoder gives its address.
    const TGeoGazetteer gazetteer(scenario);
    const QMap<qint64, TOrderState> orders = state.OrderStates();
    QStringList missing;
    int checked = 0;
    for (const TScenarioRecord* o : scenario.RecordsOf(QStringLiteral("MOrder"))) {
        if (checked == jobs)
            break;
        const qint64 id = o->Value(QStringLiteral("Id")).toLongLong();
        const TOrderState st = orders.value(id);
        const double lat = st.Lat.toDouble(), lon = st.Lon.toDouble();
        // The device asks once more without the town part when the first search fails.
        const QString street =
            o->Value(QStringLiteral("LocationHNr")) + QLatin1Char(' ') + o->Value(QStringLiteral("LocationStreet"));
        const QString zip = o->Value(QStringLiteral("LocationZipCode")), town = o->Value(QStringLiteral("LocationTown"));
        auto place = gazetteer.Search(street, o->Value(QStringLiteral("LocationTown2")) + QStringLiteral(", ") + town,
                                      zip, QString());
        if (!place)
            place = gazetteer.Search(street, town, zip, QString());
        if (!place || st.LonLatQuality.toInt() <= 0 || qAbs(lat - place->Lat) > 1e-4 || qAbs(lon - place->Lon) > 1e-4)
            missing << QStringLiteral("%1: %2,%3 quality %4, geocoder %5,%6")
                           .arg(id)
                           .arg(lat)
                           .arg(lon)
                           .arg(st.LonLatQuality.toString())
                           .arg(place ? place->Lat : 0)
                           .arg(place ? place->Lon : 0);
        ++checked;
    }
    QCOMPARE(checked, jobs);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));

    // The transfer after the screen carried the position the device showed.
    const QString position = run.First(QStringLiteral("GEOCODING")).Values.value(QStringLiteral("position"));
    QVERIFY2(!position.isEmpty(), qPrintable(run.Describe()));
    const qint64 id = Device();
    std::lock_guard<std::mutex> lock(state.Lock());
    const auto device = state.Db().Query(
        QStringLiteral("SELECT LastPosition, LastPositionTime, LastPositionAddress, LastPositionAccuracy FROM Device "
                       "WHERE Id=?1"),
        {id});
    QCOMPARE(device.size(), 1);
    // The sensor may have taken a newer fix of the drive before the transfer.
    const QStringList sent = device[0][0].toString().split(QLatin1Char(',')), shown = position.split(QLatin1Char(','));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(shown.size(), 2);
    const double apart =
        TGeoGazetteer::DistanceMeters(sent[0].toDouble(), sent[1].toDouble(), shown[0].toDouble(), shown[1].toDouble());
    QVERIFY2(apart < 2000, qPrintable(QStringLiteral("sent %1, shown %2").arg(device[0][0].toString(), position)));
    QVERIFY(!device[0][1].toString().isEmpty());
    // The accuracy the drive's receiver reported (GST: 2.4 m and 3.2 m) travelled with it.
    QCOMPARE(device[0][3].toString(), QStringLiteral("4"));
}

QTEST_GUILESS_MAIN(TE2ETest)
#include "e2e_test.moc"
