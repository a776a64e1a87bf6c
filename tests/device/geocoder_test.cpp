// The geocoder's service address: a request carries the device's position and
// the orders' addresses, so only https leaves the machine.
#include "device/geocoder.h"

#include <QTest>

namespace {

// Counts the requests and answers them with a default-constructed result, so nothing here touches
// the network and a refused address can be shown to have caused no request.
struct TNoHttp : IGeocoderHttp {
    int Calls = 0;
    TGeocoderHttpResult Get(const QString&, const QString&) override {
        ++Calls;
        return {};
    }
};

} // namespace

class TestGeocoderAddress : public QObject {
    Q_OBJECT
private slots:
    void onlySecureServices_data() {
        QTest::addColumn<QString>("baseUrl");
        QTest::addColumn<bool>("supported");
        QTest::newRow("https") << "https://nominatim.example.org" << true;
        QTest::newRow("HTTPS with path") << "HTTPS://geo.example.org/nominatim/" << true;
        QTest::newRow("plain http") << "http://nominatim.example.org" << false;
        QTest::newRow("http to an address of the network") << "http://192.168.1.10:8080" << false;
        QTest::newRow("http to this machine") << "http://127.0.0.1:8088" << true;
        QTest::newRow("http to localhost") << "http://localhost:8088/" << true;
        QTest::newRow("http to ::1") << "http://[::1]:8088" << true;
        QTest::newRow("ftp") << "ftp://geo.example.org" << false;
        // The scheme is right but the host is empty: "/search" is the path.
        QTest::newRow("no host") << "https:///search" << false;
    }
    void onlySecureServices() {
        QFETCH(QString, baseUrl);
        QFETCH(bool, supported);
        auto http = std::make_shared<TNoHttp>();
        TGeocoder g({baseUrl, "TamberMobile/9.9", http, [](int) {}}, nullptr, nullptr);
        QCOMPARE(g.Supported(), supported);
        QString error;
        // An empty civic address still starts a job, so the result depends on the service address
        // alone.
        QCOMPARE(g.Geocode(TCivicAddress{}, &error), supported);
        if (!supported) {
            QVERIFY(!error.isEmpty());
            // Gives a request started by mistake time to reach Get before the count is read.
            QTest::qWait(50);
            QCOMPARE(http->Calls, 0);
        }
    }
};

QObject* NewGeocoderAddressTest() {
    return new TestGeocoderAddress;
}

#include "geocoder_test.moc"
