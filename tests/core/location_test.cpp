// Location fixes and geocoding jobs of the application object: the fix path
// driven by an NMEA file source, continuous tracking, the reverse address of a
// fix, and the geocoding loop against the reference portal in-process (its jobs,
// its Nominatim-compatible geocoder and its results).
#include "coretestenv.h"
#include "device/location.h"
#include "net/httpnetclient.h"
#include "support/nmealog.h"
#include "portal/portalserver.h"

#include <QFile>
#include <QSemaphore>
#include <QThread>
#include <QSet>
#include <QTest>
#include <cmath>

namespace {

// Fixes at the demo's Wilsdruffer Straße 42 (order 10001) moving east, 0.3 s apart.
QList<TNmeaFix> Drive(int count) {
    QList<TNmeaFix> fixes;
    for (int i = 0; i < count; ++i)
        fixes << TNmeaFix{51.050145, 13.735246 + i * 0.00001, 19.44, 90.0, 112.5};
    return fixes;
}

// The position text of a fix as it reads back from NMEA (minutes with 4 decimals).
QString Position(const TNmeaFix& f) {
    auto nmea = [](double deg) {
        const double d = std::floor(deg);
        return d + std::round((deg - d) * 60 * 10000) / 10000 / 60;
    };
    return QStringLiteral("%1,%2").arg(nmea(f.Lat), 0, 'f', 7).arg(nmea(f.Lon), 0, 'f', 7);
}

// Waits of at least 10 s (the continuous mode's next request) block until
// released; every other wait returns at once.
class TGateSleeper final : public TSleeper {
public:
    void Sleep(int ms) override {
        if (ms < 10000)
            return;
        Held.release();
        Gate.acquire();
    }
    QSemaphore Held, Gate;
};

// A data folder, a ready work database pointed at a portal, and the NMEA source.
struct TLocationEnv {
    QTemporaryDir NmeaDir;
    std::unique_ptr<TCoreTestEnv> Env;
    TMAppObject* App = nullptr;
    TGPSObject* Gps = nullptr;

    explicit TLocationEnv(const QByteArray& nmea, const QString& webTools = QString(),
                          const QString& geocoder = QString()) {
        const QString file = NmeaDir.filePath(QStringLiteral("drive.nmea"));
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(nmea);
        f.close();
        qputenv("TAMBER_POSITION_SOURCE", ("nmea:" + file).toUtf8());
        Env = std::make_unique<TCoreTestEnv>();
        qunsetenv("TAMBER_POSITION_SOURCE");
        TImportFixture fx;
        if (!webTools.isEmpty()) {
            fx.SetSysValue(6, QStringLiteral("portal.ini"));
            fx.SetSysValue(8, webTools);
        }
        Env->StartReady(fx);
        App = Env->App.get();
        Gps = App->GetGPSObject();
        if (!geocoder.isEmpty())
            App->SetGeocoderURL(geocoder);
    }
    QString Slot(int i) const { return App->GlobalValues.Get(i); }
};

struct TPortalRig {
    QTemporaryDir Dir;
    std::unique_ptr<TPortalServer> Server;
    TPortalRig() {
        TPortalOptions o;
        o.DataDir = Dir.path();
        o.ScenarioDir = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../scenarios/demo");
        o.AutoApprove = true;
        o.LogToStderr = false;
        Server = std::make_unique<TPortalServer>(o);
        QString error;
        if (!Server->start(&error))
            qWarning("portal: %s", qPrintable(error));
        // The portal takes geocoding results only for a tenant with an approved device.
        Server->state().Enrol(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E"), QStringLiteral("Test (Firma)"),
                              QStringLiteral("demo.ini"), 4711, true);
    }
    ~TPortalRig() { Server->stop(); }
    qint64 AddJob(const QString& id, const QString& town2, const QString& street, const QString& hnr,
                  const QString& zip = QStringLiteral("01067"), const QString& town = QStringLiteral("Dresden")) {
        return Server->state().AddGeoJob(
            TGeoJob{0, 4711, id, QStringLiteral("D"), zip, town, town2, street, hnr, QStringLiteral("MOrder")});
    }
    // RecordId -> "lat,lon,quality" of the results in arrival order.
    QStringList Results() {
        QStringList out;
        std::lock_guard guard(Server->state().Lock());
        for (const auto& r : Server->state().Db().Query(
                 QStringLiteral("SELECT RecordId,Lat,Lon,Quality FROM GeoResult ORDER BY Id")))
            out << QStringLiteral("%1:%2,%3,%4").arg(r[0].toString(), r[1].toString(), r[2].toString(), r[3].toString());
        return out;
    }
    int Requests(const QString& what) const {
        int n = 0;
        for (const QString& l : Server->logLines())
            n += l.contains(what) ? 1 : 0;
        return n;
    }
};

} // namespace

class LocationTest : public QObject {
    Q_OBJECT
private slots:
    void fixPath_data();
    void fixPath();
    void staleFixClearsSlots();
    void continuousModeRepeats();
    void transferTakesThePlaceOfTheNextFix();
    void reverseAddressFillsSlot36();
    void geocodingLoop();
    void sevenLinesStartNothing();
    void unreachableGeocoderReportsFailure();
    void geocodingRunWhilePositionsKeepComing();
};

void LocationTest::fixPath_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("required");
    QTest::addColumn<bool>("takesFix");
    QTest::newRow("mode 2 asks 3") << 2 << "3" << false;
    QTest::newRow("mode 2 asks 1") << 2 << "1" << true;
    QTest::newRow("mode 2 asks 2") << 2 << "2" << true;
    QTest::newRow("mode 1 asks 2") << 1 << "2" << false;
    QTest::newRow("mode 0 asks 1") << 0 << "1" << false;
    QTest::newRow("mode 3 asks 3") << 3 << "3" << true;
}

void LocationTest::fixPath() {
    QFETCH(int, mode);
    QFETCH(QString, required);
    QFETCH(bool, takesFix);
    const QList<TNmeaFix> fixes = Drive(6);
    TLocationEnv t(NmeaLog(fixes, 0.3));
    t.App->GPSMode = mode;
    // After a pause: the last fix is stale.
    t.Gps->SetGPSValidUntil(NowDays() - 1.0);
    t.App->CallGPS(required);
    if (!takesFix) {
        QTest::qWait(700);
        QVERIFY(!t.Gps->SensorActive());
        QCOMPARE(t.Slot(35), QString());
        return;
    }
    QVERIFY(t.Gps->SensorActive());
    // The first fix only marks the position as current; the second fills the slots
    // and switches the sensor off.
    QTRY_VERIFY(!t.Slot(35).isEmpty());
    QCOMPARE(t.Slot(35), Position(fixes.at(1)));
    if (mode != 3) // mode 3 asks again at once (waits run at full speed here)
        QVERIFY(!t.Gps->SensorActive());
    // A replayed log gives fixes of the time they are replayed at (the log's own
    // dates are weeks old), in local time.
    const QDateTime at = QDateTime::fromString(t.Slot(34), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    QVERIFY2(at.isValid() && std::abs(at.secsTo(QDateTime::currentDateTime())) < 10, qPrintable(t.Slot(34)));
    QCOMPARE(t.Slot(37), QStringLiteral("112 m / 36 km/h / 90 Grad"));
    if (mode != 3) {
        QTest::qWait(700); // the sensor stays off: no later fix arrives
        QCOMPARE(t.Slot(35), Position(fixes.at(1)));
    }
}

void LocationTest::staleFixClearsSlots() {
    TLocationEnv t(NmeaLog(Drive(6), 0.3));
    t.App->GPSMode = 1;
    t.App->CallGPS(QStringLiteral("1"));
    QTRY_VERIFY(!t.Slot(35).isEmpty());
    t.App->GlobalValues.Set(36, QStringLiteral("old address"));
    // Still current: a request that the mode does not reach leaves the slots.
    t.App->CallGPS(QStringLiteral("2"));
    QVERIFY(!t.Slot(35).isEmpty());
    // 9 s later the fix is stale: the next request clears time, position and address.
    t.Gps->SetGPSValidUntil(NowDays() - 0.5 / 86400);
    t.App->CallGPS(QStringLiteral("2"));
    QCOMPARE(t.Slot(34), QString());
    QCOMPARE(t.Slot(35), QString());
    QCOMPARE(t.Slot(36), QString());
    QVERIFY(!t.Slot(37).isEmpty()); // movement stays
}

void LocationTest::continuousModeRepeats() {
    // Mode 3: every fix schedules the next request (10003); with waits at full
    // speed the slots follow the drive.
    const QList<TNmeaFix> fixes = Drive(12);
    TLocationEnv t(NmeaLog(fixes, 0.3));
    t.App->GPSMode = 3;
    t.App->CallGPS(QStringLiteral("3"));
    QTRY_VERIFY(!t.Slot(35).isEmpty());
    const QString first = t.Slot(35);
    QTRY_VERIFY_WITH_TIMEOUT(t.Slot(35) != first, 8000);
    QVERIFY(t.Env->Sleeper->TotalMs.load() >= 10003);
    t.App->GPSMode = 1; // ends the repetition
}

void LocationTest::transferTakesThePlaceOfTheNextFix() {
    TLocationEnv t(NmeaLog(Drive(12), 0.3));
    auto gate = std::make_shared<TGateSleeper>();
    t.App->SetSleeper(gate);
    t.App->GPSMode = 3;
    t.App->CallGPS(QStringLiteral("3"));
    QTRY_VERIFY(!t.Slot(35).isEmpty());
    QVERIFY(gate->Held.tryAcquire(1, 5000)); // the next fix waits its 10 s
    const QString taken = t.Slot(35);
    // A transfer scheduled now takes its place (it finds no portal).
    t.App->ExecuteTask(3000);
    QTRY_VERIFY(t.Env->Host.Texts().contains(QStringLiteral("Bitte prüfen Sie Ihre Datenverbindung!")));
    gate->Gate.release(); // the 10003 job wakes up and finds itself replaced
    QTest::qWait(800);
    QVERIFY(!t.Gps->SensorActive());
    QCOMPARE(t.Slot(35), taken);
    t.App->GPSMode = 0;
    gate->Gate.release(10);
}

void LocationTest::reverseAddressFillsSlot36() {
    TPortalRig portal;
    TLocationEnv t(NmeaLog(Drive(6), 0.3), QString(), portal.Server->geocoderUrl());
    t.App->GPSMode = 2;
    t.App->CallGPS(QStringLiteral("2"));
    QTRY_COMPARE(t.Slot(36), QStringLiteral("01067 Dresden, Wilsdruffer Straße 42"));
    QCOMPARE(portal.Requests(QStringLiteral("geocoder reverse 51.05014")), 1);
}

void LocationTest::geocodingLoop() {
    TPortalRig portal;
    TLocationEnv t(QByteArray(), portal.Server->webToolsUrl(), portal.Server->geocoderUrl());
    t.App->GPSMode = 0;
    t.App->Mask = 161;
    portal.AddJob(QStringLiteral("10001"), QStringLiteral("Altstadt"), QStringLiteral("Wilsdruffer Straße"),
                  QStringLiteral("42"));
    // A wrong town part: found only by the second attempt without it.
    portal.AddJob(QStringLiteral("10002"), QStringLiteral("Neustadt"), QStringLiteral("Schloßstr."),
                  QStringLiteral("47b"));
    // Not in the address book: reported as 0,0 with quality 0.
    portal.AddJob(QStringLiteral("99999"), QStringLiteral("Altstadt"), QStringLiteral("Gibtsnichtweg"),
                  QStringLiteral("1"));
    // A street known without the number: found, rated lower.
    portal.AddJob(QStringLiteral("10003"), QString(), QStringLiteral("Ostra-Allee"), QStringLiteral("999"));
    t.App->ExecuteTask(5000);
    QTRY_COMPARE_WITH_TIMEOUT(portal.Results().size(), 4, 15000);
    const QStringList r = portal.Results();
    // Country "D" is not the reverse "DE": 2047 - 2.
    QCOMPARE(r.at(0), QStringLiteral("10001:51.0501450,13.7352460,2045"));
    QCOMPARE(r.at(1).section(QLatin1Char(','), -1), QStringLiteral("2045"));
    QVERIFY(r.at(1).startsWith(QStringLiteral("10002:51.05")));
    QCOMPARE(r.at(2), QStringLiteral("99999:0,0,0"));
    QVERIFY2(r.at(3).startsWith(QStringLiteral("10003:51.05")) && !r.at(3).endsWith(QStringLiteral(",2045")),
             qPrintable(r.at(3)));
    // Two attempts for the wrong town part and for the unknown street (both had one).
    QCOMPARE(portal.Requests(QStringLiteral("geocoder search")), 6);
    // The loop asked once more and ended on the empty answer.
    QTRY_VERIFY(portal.Requests(QStringLiteral("no job")) >= 1);
    QTest::qWait(300);
    QCOMPARE(portal.Requests(QStringLiteral("geocoder search")), 6);
    // The order addresses got their coordinates on the portal.
    const auto orders = portal.Server->state().OrderStates();
    QCOMPARE(orders.value(10001).LonLatQuality.toInt(), 2045);
    QCOMPARE(orders.value(10001).Lat.toString(), QStringLiteral("51.0501450"));
    QVERIFY(!orders.contains(99999));
    // The status page plots the results per town and lists them.
    THTTPNetClient http;
    const QString page = http.Get(portal.Server->baseUrl() + QStringLiteral("status"));
    QVERIFY2(page.contains(QStringLiteral("<svg")) && page.contains(QStringLiteral("10001: Qualität 2045")),
             qPrintable(http.GetHTTPErrorMsg()));
    QVERIFY(page.contains(QStringLiteral("<td>10003</td><td>Ostra-Allee")));
    // Every result was shown.
    QVERIFY(t.Env->Host.Texts().contains(
        QStringLiteral("01067 Dresden, Wilsdruffer Straße 42: 51.0501450,13.7352460")));
}

void LocationTest::sevenLinesStartNothing() {
    TPortalRig portal;
    TLocationEnv t(QByteArray(), portal.Server->webToolsUrl(), portal.Server->geocoderUrl());
    t.Gps->SetGeocodingData({"1", "D", "01067", "Dresden", "", "Schloßstraße", "47b"});
    t.App->CallGeocoding(false);
    QTest::qWait(300);
    QCOMPARE(portal.Requests(QStringLiteral("geocoder")), 0);
    // Without a geocoder nothing is fetched at all.
    TLocationEnv none(QByteArray(), portal.Server->webToolsUrl());
    none.App->CallGeocoding(true);
    QTest::qWait(200);
    QCOMPARE(portal.Requests(QStringLiteral("/geocoding")), 0);
}

void LocationTest::unreachableGeocoderReportsFailure() {
    // A geocoder that refuses the connection counts as "not found": the
    // attempt without town part, then the 0,0 report, and the loop goes on.
    TPortalRig portal;
    // Nothing listens on port 1: the connection is refused.
    TLocationEnv t(QByteArray(), portal.Server->webToolsUrl(), QStringLiteral("http://127.0.0.1:1/geocoder"));
    t.App->Mask = 161;
    portal.AddJob(QStringLiteral("10001"), QStringLiteral("Altstadt"), QStringLiteral("Wilsdruffer Straße"),
                  QStringLiteral("42"));
    t.App->ExecuteTask(5000);
    QTRY_COMPARE_WITH_TIMEOUT(portal.Results(), QStringList{QStringLiteral("10001:0,0,0")}, 15000);
    QTRY_VERIFY(portal.Requests(QStringLiteral("no job")) >= 1);
}

// Continuous tracking (mode 3) during a geocoding run: every job of the run is
// reported with the point its own request found (the device drives through
// Munich, the addresses are in Dresden), the positions keep coming meanwhile, and
// the geocoder is never found busy.
void LocationTest::geocodingRunWhilePositionsKeepComing() {
    QList<TNmeaFix> munich;
    for (int i = 0; i < 200; ++i)
        munich << TNmeaFix{48.137154, 11.575382 + i * 0.00001, 519.0, 30.0, 90.0};
    TPortalRig portal;
    TLocationEnv t(NmeaLog(munich, 0.1), portal.Server->webToolsUrl(), portal.Server->geocoderUrl());
    t.App->Mask = 161;
    for (int i = 0; i < 4; ++i)
        portal.AddJob(QString::number(10001 + i), QString(), QStringLiteral("Wilsdruffer Straße"),
                      QStringLiteral("42"));
    // The geocoding steps' waits pass in 300 ms, all others at once: the run takes a
    // few seconds, time for many fixes.
    struct TStepSleeper final : TSleeper {
        void Sleep(int ms) override {
            if (ms >= 5000 && ms <= 5002)
                QThread::msleep(300);
        }
    };
    t.App->SetSleeper(std::make_shared<TStepSleeper>());
    t.App->GPSMode = 3;
    t.App->CallGPS(QStringLiteral("3"));
    QTRY_VERIFY(t.Slot(35).startsWith(QStringLiteral("48.13")));
    const QString before = t.Slot(35);
    t.App->ExecuteTask(5000);
    QSet<QString> seen; // positions taken while the run goes on
    QVERIFY(QTest::qWaitFor(
        [&] {
            seen.insert(t.Slot(35));
            return portal.Results().size() == 4;
        },
        20000));
    for (const QString& r : portal.Results())
        QVERIFY2(r.section(QLatin1Char(':'), 1).startsWith(QStringLiteral("51.0501450,13.7352460,")), qPrintable(r));
    seen.remove(before);
    QVERIFY2(seen.size() >= 3, qPrintable(QStringList(seen.values()).join(' ')));
    for (const QString& p : seen)
        QVERIFY2(p.startsWith(QStringLiteral("48.13")), qPrintable(p));
    QVERIFY(!t.Env->Host.Texts().contains(QStringLiteral("Geocoder ist beschäftigt")));
    // The run ends on the empty answer; then the tracking is switched off.
    QTRY_VERIFY(portal.Requests(QStringLiteral("no job")) >= 1);
    t.App->GPSMode = 0;
    QTest::qWait(300);
}

QObject* NewLocationTest() {
    return new LocationTest;
}

#include "location_test.moc"
