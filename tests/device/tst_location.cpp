// The location object: NMEA input, the fix texts, the validity of a fix, the
// match rating and the geocoder (requests, answers, failures, pacing).
#include "device/geocoder.h"
#include "device/location.h"
#include "device/nmeasource.h"
#include "support/nmealog.h"

#include <QGeoPositionInfo>
#include <QLocale>
#include <QMutex>
#include <QSemaphore>
#include <QUrl>
#include <QUrlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cmath>
#include <functional>

// Lets the struct be a column of test data in geocodeAnswers_data. It has to stand at global scope
// and before that use.
Q_DECLARE_METATYPE(TGeocoderHttpResult)

namespace {

// Answers geocoder requests from a function and records them.
class TFakeHttp final : public IGeocoderHttp {
public:
    // Set it before the first request, as Get reads it without the lock. It may block:
    // busyAndCancel uses that to hold a request in flight.
    std::function<TGeocoderHttpResult(const QString&)> Answer;
    TGeocoderHttpResult Get(const QString& url, const QString& userAgent) override {
        {
            // The lock covers the recording alone and is released before Answer runs. Otherwise
            // urls() would hang while an answer is held back, and busyAndCancel polls it at just
            // that time.
            QMutexLocker l(&Lock);
            Urls << url;
            Agents << userAgent;
        }
        return Answer ? Answer(url) : TGeocoderHttpResult{};
    }
    // Hands out a copy made under the lock, since requests are recorded on another thread than the
    // test's.
    QStringList urls() {
        QMutexLocker l(&Lock);
        return Urls;
    }
    QMutex Lock;
    QStringList Urls, Agents;
};

// An answer that arrived, with the given HTTP status. Failed connections are built by hand with
// false in front.
TGeocoderHttpResult Json(const QByteArray& body, int status = 200) {
    return {true, status, body, QString()};
}

QGeoPositionInfo Fix(double lat, double lon) {
    return QGeoPositionInfo(QGeoCoordinate(lat, lon), QDateTime::currentDateTimeUtc());
}

struct TGeocoderRig {
    std::shared_ptr<TFakeHttp> Http = std::make_shared<TFakeHttp>();
    QList<int> Sleeps;
    QMutex SleepLock;
    // Gps stands after Http, Sleeps and SleepLock and is therefore destroyed before them; the
    // callbacks it was given use these members.
    TGPSObject Gps{QStringLiteral("nmea:/nonexistent")};
    std::atomic_int Finished{0}, Failed{0}, Reversed{0};
    explicit TGeocoderRig(const QString& url = QStringLiteral("https://geo.example/")) {
        TGeocoderConfig c;
        c.BaseUrl = url;
        c.UserAgent = QStringLiteral("TamberMobile/9.9");
        c.Http = Http;
        // Notes the requested wait and returns at once, so the pacing can be checked without
        // spending the seconds.
        c.Sleep = [this](int ms) {
            QMutexLocker l(&SleepLock);
            Sleeps << ms;
        };
        Gps.SetGeocoder(c);
        Gps.GeocodeFinished.Set([this] { ++Finished; });
        Gps.GeocodeFailed.Set([this] { ++Failed; });
        Gps.GeocodeReverseFinished.Set([this] { ++Reversed; });
    }
};

// The coordinates are strings, as Nominatim sends them.
const QByteArray kSearchHit = R"([{"place_id":1,"lat":"51.1070500","lon":"13.6480100","display_name":"x"}])";
const QByteArray kReverseHit = R"({"lat":"51.1","lon":"13.6","address":{"house_number":"46","road":"Bahnhofstraße",
 "suburb":"Kötzschenbroda","town":"Radebeul","postcode":"01445","country_code":"de"}})";

} // namespace

class TestLocation : public QObject {
    Q_OBJECT
private slots:
    void nmeaSentenceCheck_data();
    void nmeaSentenceCheck();
    void fixTexts_data();
    void fixTexts();
    void positionFollowsValidity();
    void unusableReadingIsNoFix();
    void quality_data();
    void quality();
    void geocodeRequest();
    void geocodeAnswers_data();
    void geocodeAnswers();
    void reverseAnswers();
    void busyAndCancel();
    void pacedOnePerSecond();
    void nmeaFileReplay();
};

void TestLocation::nmeaSentenceCheck_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("valid");
    const QByteArray good = NmeaSentence("GPGGA,120000.00,5103.0000,N,01344.2000,E,1,08,0.9,112.5,M,46.9,M,,");
    QTest::newRow("valid with CR LF") << good << true;
    // The checksum covers the letters as written, so the upper-case ones of the sentence are put
    // back after toLower. Only the hex digits of the checksum stay lower-case.
    QTest::newRow("lower-case checksum") << good.toLower().replace("$gpgga", "$GPGGA").replace(",n,", ",N,").replace(",e,", ",E,").replace(",m,", ",M,") << true;
    QByteArray bad = good;
    // Index 10 is the fourth digit of the time: 120000 becomes 120900. The sentence still looks
    // well formed, and only the checksum gives it away.
    bad[10] = '9';
    QTest::newRow("changed digit") << bad << false;
    QTest::newRow("no checksum") << QByteArray("$GPGGA,120000.00,5103.0000,N,01344.2000,E,1,08,0.9,112.5,M,,") << false;
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage *00") << false;
    // NmeaSentence signs the control character along with the rest, so the checksum fits and the
    // character itself must be the reason for the refusal.
    QTest::newRow("binary inside") << NmeaSentence("GPGGA,1\x02") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // The checksum is exactly two hex digits (this sentence's characters XOR to 0x04).
    QTest::newRow("two-digit checksum") << QByteArray("$GPRMC,1235$GPRMC,19,A6.9,M,,*04\r\n") << true;
    // The right value is 4, which a lenient number parser would read from this row and the three
    // after it. They make sure that both places are checked to be hex digits.
    QTest::newRow("one digit and a form feed") << QByteArray("$GPRMC,1235$GPRMC,19,A6.9,M,,*4\f\r\n") << false;
    QTest::newRow("one digit and a blank") << QByteArray("$GPRMC,1235$GPRMC,19,A6.9,M,,*4 \r\n") << false;
    QTest::newRow("blank and one digit") << QByteArray("$GPRMC,1235$GPRMC,19,A6.9,M,,* 4\r\n") << false;
    QTest::newRow("sign and one digit") << QByteArray("$GPRMC,1235$GPRMC,19,A6.9,M,,*+4\r\n") << false;
}

void TestLocation::nmeaSentenceCheck() {
    QFETCH(QByteArray, line);
    QFETCH(bool, valid);
    QCOMPARE(IsValidNmeaSentence(line), valid);
}

void TestLocation::fixTexts_data() {
    QTest::addColumn<double>("altitude");
    QTest::addColumn<double>("speed");
    QTest::addColumn<double>("heading");
    QTest::addColumn<QString>("alt");
    QTest::addColumn<QString>("kmh");
    QTest::addColumn<QString>("ms");
    QTest::addColumn<QString>("head");
    // 10 m/s × 3.6 = 36 km/h. Altitude and heading lose their fraction: 99.9 gives 99 and 359.9
    // gives 359, so the heading never shows 360.
    QTest::newRow("10 m/s") << 99.9 << 10.0 << 359.9 << "99 m" << "36 km/h" << "10.0 m/s" << "359 Grad";
    // 0.99 × 3.6 = 3.564 is cut to 3 km/h, while m/s is rounded to one decimal and gives 1.0. The
    // altitude is cut towards zero, from -12.7 to -12.
    QTest::newRow("0.99 m/s") << -12.7 << 0.99 << 0.0 << "-12 m" << "3 km/h" << "1.0 m/s" << "0 Grad";
    // A negative speed means that none is known and shows as a dash in both units.
    QTest::newRow("negative speed") << 0.0 << -1.0 << 90.5 << "0 m" << "-" << "-" << "90 Grad";
}

void TestLocation::fixTexts() {
    QFETCH(double, altitude);
    QFETCH(double, speed);
    QFETCH(double, heading);
    // German writes a decimal comma, which must not get into the texts while the fix is taken in.
    // The default is put back before the checks, since a failing one leaves the function at once.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TGPSObject gps(QStringLiteral("nmea:/nonexistent"));
    QGeoCoordinate c(51.0504882, 13.7372621);
    c.setAltitude(altitude);
    QGeoPositionInfo info(c, QDateTime::currentDateTimeUtc());
    info.setAttribute(QGeoPositionInfo::GroundSpeed, speed);
    info.setAttribute(QGeoPositionInfo::Direction, heading);
    gps.LocationSensorChanged(info);
    QLocale::setDefault(QLocale::c());
    QTEST(gps.GetAltitude(), "alt");
    QTEST(gps.GetSpeed(true), "kmh");
    QTEST(gps.GetSpeed(false), "ms");
    QTEST(gps.GetHeading(), "head");
    QCOMPARE(gps.GetPosition(), QStringLiteral("51.0504882,13.7372621")); // a dot whatever the locale
}

void TestLocation::positionFollowsValidity() {
    TGPSObject gps(QStringLiteral("nmea:/nonexistent"));
    // During the notification the previous fix still decides; after it the fix is current.
    QStringList seen;
    gps.LocationChanged.Set([&] { seen << gps.GetPosition(); });
    // Times are in days, so this is one second ago: the object starts without a valid position.
    gps.SetGPSValidUntil(NowDays() - 1.0 / 86400);
    gps.LocationSensorChanged(Fix(-33.5, -70.25));
    // The handler ran before the validity was extended, so it saw no position, although the same
    // call made the fix current directly afterwards.
    QCOMPARE(seen, QStringList{QString()});
    QCOMPARE(gps.GetPosition(), QStringLiteral("-33.5000000,-70.2500000"));
    // The fix before it is still valid now, so the handler gets a position this time.
    gps.LocationSensorChanged(Fix(-33.5, -70.25));
    QCOMPARE(seen.last(), QStringLiteral("-33.5000000,-70.2500000"));
    // The two bounds pin the lifetime of a fix between 8 and 9 seconds.
    QVERIFY(gps.GetGPSValidUntil() > NowDays() + 8.0 / 86400);
    QVERIFY(gps.GetGPSValidUntil() < NowDays() + 9.0 / 86400);
    // A fix 9 s old is stale; a geocoding job never reports it as its result.
    gps.SetGPSValidUntil(NowDays() - 0.36 / 86400 * 10);
    QCOMPARE(gps.GetPosition(), QString());
    // Handing over the data of a job must not bring the stale coordinate back as if it were that
    // job's result.
    gps.SetGeocodingData({QStringLiteral("1")});
    QCOMPARE(gps.GetPosition(), QString());
}

void TestLocation::unusableReadingIsNoFix() {
    TGPSObject gps(QStringLiteral("nmea:/nonexistent"));
    int calls = 0;
    gps.LocationChanged.Set([&] { ++calls; });
    // Three kinds of unusable reading: an empty one, a latitude that is not a number, and one
    // beyond the pole. None of them may reach the handler.
    gps.LocationSensorChanged(QGeoPositionInfo());
    gps.LocationSensorChanged(QGeoPositionInfo(QGeoCoordinate(qQNaN(), 13.0), QDateTime::currentDateTimeUtc()));
    gps.LocationSensorChanged(QGeoPositionInfo(QGeoCoordinate(95.0, 13.0), QDateTime::currentDateTimeUtc()));
    QCOMPARE(calls, 0);
    gps.SetGPSValidUntil(NowDays() - 1);
    QCOMPARE(gps.GetPosition(), QString());
}

void TestLocation::quality_data() {
    QTest::addColumn<QStringList>("asked");   // country, zip, town, town part, street, hnr
    QTest::addColumn<QByteArray>("reverse");  // the reverse answer
    QTest::addColumn<int>("quality");
    const QStringList addr = {"DE", "01445", "Radebeul", "Kötzschenbroda", "Bahnhofstraße", "46"};
    // 2047 is 1024 plus the ten lower bits, which are shared out in pairs: country 3, zip 12, town
    // 48, street 192 and house number 768.
    QTest::newRow("all match") << addr << kReverseHit << 2047;
    // Case does not matter, "str." equals "straße", and an empty town part costs nothing even
    // though the answer names one.
    QTest::newRow("str. and straße") << QStringList{"de", "01445", "RADEBEUL", "", "Bahnhofstr.", "46"} << kReverseHit
                                     << 2047;
    // Zip 01446 against 01445 loses 8 of its 12, and number 47 against 46 loses 512 of its 768.
    // What remains is 2047 - 520 = 1527.
    QTest::newRow("other number and zip") << QStringList{"DE", "01446", "Radebeul", "", "Bahnhofstraße", "47"}
                                          << kReverseHit << 1024 + 3 + 4 + 48 + 192 + 256;
    // "D" still earns the lower country bit, 1, and loses the 2.
    QTest::newRow("country D is not DE") << QStringList{"D", "01445", "Radebeul", "", "Bahnhofstraße", "46"}
                                         << kReverseHit << 2047 - 2;
    // Two empty zips count as equal and earn 12, so 1024 + 12 = 1036. The other fields find
    // nothing to match.
    QTest::newRow("empty reverse, no zips") << QStringList{"DE", "", "Radebeul", "", "X", "1"}
                                            << QByteArray(R"({"error":"Unable to geocode"})") << 1036;
    // With a zip asked for and none returned, only the 1024 is left.
    QTest::newRow("empty reverse") << addr << QByteArray(R"({"error":"Unable to geocode"})") << 1024;
}

void TestLocation::quality() {
    QFETCH(QStringList, asked);
    QFETCH(QByteArray, reverse);
    TGeocoderRig rig;
    // One fake serves both kinds of request and tells them apart by the path.
    rig.Http->Answer = [&](const QString& url) { return Json(url.contains("/reverse") ? reverse : kSearchHit); };
    QVERIFY(rig.Gps.Geocode(asked[0], asked[1], asked[2], asked[3], asked[4], asked[5]));
    QTRY_COMPARE(rig.Finished.load(), 1);
    // After a finished search GetCoord holds the place found, so the rating compares the asked
    // address with what lies at that place.
    QVERIFY(rig.Gps.ReverseGeocode(rig.Gps.GetCoord()));
    QTRY_COMPARE(rig.Reversed.load(), 1);
    QTEST(rig.Gps.GetGeocodingQuality(), "quality");
}

void TestLocation::geocodeRequest() {
    // A base address with a path and a trailing slash: the request has to keep the path and must
    // not double the slash.
    TGeocoderRig rig(QStringLiteral("https://geo.example/nominatim/"));
    rig.Http->Answer = [](const QString&) { return Json(kSearchHit); };
    QVERIFY(rig.Gps.GeocoderSupported());
    // A country of blanks counts as missing and is replaced by DE in the request.
    QVERIFY(rig.Gps.Geocode(QStringLiteral("  "), QStringLiteral("01445"), QStringLiteral("Radebeul"),
                            QStringLiteral("Kötzschenbroda"), QStringLiteral("Bahnhofstraße"), QStringLiteral("46")));
    QTRY_COMPARE(rig.Finished.load(), 1);
    const QUrl url(rig.Http->urls().value(0));
    QCOMPARE(url.host(), QStringLiteral("geo.example"));
    QCOMPARE(url.path(), QStringLiteral("/nominatim/search"));
    const QUrlQuery q(url);
    QCOMPARE(q.queryItemValue("country", QUrl::FullyDecoded), QStringLiteral("DE"));
    // The house number goes in front of the street, and the town part in front of the town in the
    // city field.
    QCOMPARE(q.queryItemValue("street", QUrl::FullyDecoded), QStringLiteral("46 Bahnhofstraße"));
    QCOMPARE(q.queryItemValue("city", QUrl::FullyDecoded), QStringLiteral("Kötzschenbroda, Radebeul"));
    QCOMPARE(q.queryItemValue("postalcode"), QStringLiteral("01445"));
    QCOMPARE(q.queryItemValue("format"), QStringLiteral("jsonv2"));
    QCOMPARE(rig.Http->Agents.value(0), QStringLiteral("TamberMobile/9.9"));
    QCOMPARE(rig.Gps.GetPosition(), QStringLiteral("51.1070500,13.6480100")); // the job holds the result
    // The five parts come back in the order they were passed, without the country.
    QCOMPARE(rig.Gps.GetGeocodingData(),
             (QStringList{"01445", "Radebeul", "Kötzschenbroda", "Bahnhofstraße", "46"}));

    QVERIFY(rig.Gps.ReverseGeocode({51.10705, 13.64801}));
    // Waits for the recorded request and not for the handler, as only the address sent is of
    // interest here.
    QTRY_COMPARE(rig.Http->urls().size(), 2);
    const QUrlQuery r(QUrl(rig.Http->urls().at(1)));
    // Coordinates are sent with seven decimals, so 51.10705 is padded to 51.1070500.
    QCOMPARE(r.queryItemValue("lat"), QStringLiteral("51.1070500"));
    QCOMPARE(r.queryItemValue("lon"), QStringLiteral("13.6480100"));
}

void TestLocation::geocodeAnswers_data() {
    QTest::addColumn<TGeocoderHttpResult>("answer");
    QTest::addColumn<bool>("found");
    QTest::newRow("hit") << Json(kSearchHit) << true;
    // Coordinates may arrive as JSON numbers as well as strings.
    QTest::newRow("numbers as numbers") << Json(R"([{"lat":51.1,"lon":13.6}])") << true;
    QTest::newRow("no result") << Json("[]") << false;
    QTest::newRow("not JSON") << Json("<html>Service unavailable</html>") << false;
    // An object where the search expects an array is a failure, not an empty hit.
    QTest::newRow("error object") << Json(R"({"error":"Unable to geocode"})") << false;
    QTest::newRow("lat not a number") << Json(R"([{"lat":"abc","lon":"13.6"}])") << false;
    // The body alone would be a hit, so this row shows that the status is checked before the
    // content counts.
    QTest::newRow("status 500") << Json(kSearchHit, 500) << false;
    QTest::newRow("refused or timed out") << TGeocoderHttpResult{false, 0, {}, "Connection refused"} << false;
}

void TestLocation::geocodeAnswers() {
    QFETCH(TGeocoderHttpResult, answer);
    QFETCH(bool, found);
    TGeocoderRig rig;
    rig.Http->Answer = [&](const QString&) { return answer; };
    QVERIFY(rig.Gps.Geocode("DE", "01067", "Dresden", "", "Schloßstraße", "1"));
    // Waits for whichever handler comes first. The next line then tells which one it was, and a
    // sum of 1 rules out that both have run.
    QTRY_COMPARE(rig.Finished.load() + rig.Failed.load(), 1);
    QCOMPARE(rig.Finished.load(), found ? 1 : 0);
    // The geocoder is free again for the next request.
    QVERIFY(rig.Gps.Geocode("DE", "01067", "Dresden", "", "Schloßstraße", "1"));
}

void TestLocation::reverseAnswers() {
    TGeocoderRig rig;
    QByteArray answer = kReverseHit;
    // Reads the variable at the time of the request. Changing it below is fine because the first
    // request has been waited for and no other is running.
    rig.Http->Answer = [&](const QString&) { return Json(answer); };
    QVERIFY(rig.Gps.ReverseGeocode({51.1, 13.6}));
    QTRY_COMPARE(rig.Reversed.load(), 1);
    // Zip and town, then street and number; the suburb in the answer is left out of the text.
    QCOMPARE(rig.Gps.GetReverseGeocodingAddress(), QStringLiteral("01445 Radebeul, Bahnhofstraße 46"));
    // Nothing found: the handler still runs, with an empty address.
    answer = "garbage";
    QVERIFY(rig.Gps.ReverseGeocode({0.5, 0.5}));
    QTRY_COMPARE(rig.Reversed.load(), 2);
    QCOMPARE(rig.Gps.GetReverseGeocodingAddress(), QString());
}

void TestLocation::busyAndCancel() {
    TGeocoderRig rig;
    // Holds the first request inside Answer until the test lets it go, which keeps the geocoder
    // busy for as long as the checks need.
    QSemaphore release;
    rig.Http->Answer = [&](const QString&) {
        release.acquire();
        return Json(kSearchHit);
    };
    QVERIFY(rig.Gps.Geocode("DE", "01067", "Dresden", "", "Schloßstraße", "1"));
    QVERIFY(!rig.Gps.Geocode("DE", "01067", "Dresden", "", "Schloßstraße", "2"));
    QCOMPARE(rig.Gps.GetGPSErrorMsg(), QStringLiteral("Geocoder ist beschäftigt"));
    // The job must really be inside the request before it is cancelled; otherwise the test would
    // cover only a job that had not started.
    QTRY_COMPARE(rig.Http->urls().size(), 1);
    // Cancel first, release after: the answer then arrives for a job that no longer counts.
    rig.Gps.CancelGeocoding();
    release.release();
    // Time for the late answer to come through and call the handler, if it were not dropped.
    QTest::qWait(50);
    QCOMPARE(rig.Finished.load(), 0); // the cancelled result is dropped
    // Without a service nothing starts.
    TGPSObject none(QStringLiteral("nmea:/nonexistent"));
    // No geocoder was set on this object, so each call has to fail with a message instead of
    // waiting for an answer.
    QVERIFY(!none.GeocoderSupported());
    QVERIFY(!none.Geocode("DE", "1", "2", "3", "4", "5"));
    QVERIFY(!none.GetGPSErrorMsg().isEmpty());
    QCOMPARE(none.GetReverseGeocodingAddress(), QString());
}

void TestLocation::pacedOnePerSecond() {
    // No other test here uses this host, so no earlier request can make the first one wait.
    TGeocoderRig rig(QStringLiteral("https://paced.example"));
    rig.Http->Answer = [](const QString&) { return Json(kSearchHit); };
    for (int i = 1; i <= 3; ++i) {
        // Each job is waited for before the next one starts, since a second one would be refused
        // as busy.
        QVERIFY(rig.Gps.Geocode("DE", "01067", "Dresden", "", "Schloßstraße", QString::number(i)));
        QTRY_COMPARE(rig.Finished.load(), i);
    }
    QMutexLocker l(&rig.SleepLock);
    // The first request goes at once, each later one waits for its second.
    QCOMPARE(rig.Sleeps.size(), 2);
    // Sleep returns at once, so hardly any real time passes: the second request is asked to wait
    // about 1000 ms and the third about 2000 ms. The bounds leave 300 ms for a slow machine.
    QVERIFY2(rig.Sleeps.at(0) > 700 && rig.Sleeps.at(1) > 1700, qPrintable(QString::number(rig.Sleeps.at(1))));
}

void TestLocation::nmeaFileReplay() {
    QTemporaryDir dir;
    const QString file = dir.filePath("drive.nmea");
    QByteArray log;
    log += "garbage line without a dollar\r\n";
    // Status V here and quality 0 in the GGA below mean that the receiver has no position, so
    // neither may lead to a notification.
    log += NmeaSentence("GPRMC,115959.80,V,,,,,,,161226,,,N"); // no fix yet
    log += NmeaSentence("GPGGA,115959.80,,,,,0,00,99.9,,,,,,");
    log += NmeaFixLines({51.05, 13.73, 19.44, 90, 112.5}, 0.0);
    // The place is far from the others on purpose: if a damaged sentence got through, the bounds
    // checked below would catch it.
    QByteArray wrong = NmeaFixLines({10.0, 10.0, 0, 0, 0}, 0.1);
    wrong.replace("*", "*F"); // damaged checksums
    log += wrong;
    // A sentence cut off in the middle with bytes that are not text; reading has to go on with the
    // next line.
    log += "$GPRMC,\xff\xfe\r\n";
    log += NmeaFixLines({51.06, 13.74, 19.44, 0, 113}, 0.2);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(log);
    // Closing flushes the data, so the location object reads the complete file.
    f.close();

    TGPSObject gps(QStringLiteral("nmea:") + file);
    QList<TLocationCoord2D> seen;
    gps.LocationChanged.Set([&] { seen << gps.GetCoord(); });
    QVERIFY(gps.SwitchSensor(true));
    QVERIFY(gps.SensorActive());
    // The last good fix lies behind all the damaged lines, so reaching it shows that none of them
    // stopped the replay.
    QTRY_VERIFY(!seen.isEmpty() && std::abs(seen.last().Latitude - 51.06) < 1e-6);
    for (const auto& c : seen)
        QVERIFY2(c.Latitude > 51.0 && c.Longitude > 13.0, "a damaged sentence reached the fix");
    // 19.44 knots × 1.852 = 36.003, cut to 36 km/h.
    QCOMPARE(gps.GetSpeed(true), QStringLiteral("36 km/h"));
    QCOMPARE(gps.GetAltitude(), QStringLiteral("113 m"));
    QVERIFY(gps.SwitchSensor(false));

    TGPSObject missing(QStringLiteral("nmea:") + dir.filePath("none.nmea"));
    // A missing file is reported when the sensor is switched on, and the message names it.
    QVERIFY(!missing.SwitchSensor(true));
    QVERIFY(missing.GetGPSErrorMsg().contains("none.nmea"));
}

QObject* NewLocationTest() {
    return new TestLocation;
}

#include "tst_location.moc"
