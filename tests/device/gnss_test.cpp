// GNSS receivers through the real location object: a serial receiver simulated
// through a pty pair (socat) at several rates, Debian's gpsd fed by gpsfake,
// NMEA from a FIFO and from bottomless or flooding sources, each unplugged and
// plugged in again; the plausibility of fix times and gpsd's TPV reports.
#include "device/location.h"
#include "device/positionfeed.h"
#include "support/nmealog.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimeZone>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes degrees as NMEA does, whole degrees followed by minutes: 51.05 with two digits gives "51"
// + "03.0000", and 13.73 with three gives "013" + "43.8000". The sign is dropped and LiveFix
// writes N and E as constants, so the places used here must lie north and east.
QByteArray Angle(double deg, int digits) {
    const double a = std::abs(deg);
    const int d = static_cast<int>(a);
    return QByteArray::number(d).rightJustified(digits, '0') + QByteArray::number((a - d) * 60.0, 'f', 4).rightJustified(7, '0');
}

// RMC, GGA and GST of one fix at the given UTC time (GST: 3 m and 4 m errors).
QByteArray LiveFix(double lat, double lon, const QDateTime& utc) {
    // NMEA times carry hundredths here, so the last digit of the milliseconds is cut: 12:00:06.257
    // becomes "120006.25". Fixes less than 10 ms apart can therefore share one time.
    const QByteArray time = utc.toString(QStringLiteral("HHmmss.zzz")).left(9).toLatin1();
    const QByteArray date = utc.toString(QStringLiteral("ddMMyy")).toLatin1();
    const QByteArray la = Angle(lat, 2) + ",N";
    const QByteArray lo = Angle(lon, 3) + ",E";
    // The date stands in the RMC alone, the altitude of 112.5 m in the GGA and the errors in the
    // GST, so a reader has to combine the three sentences to get the full fix.
    return NmeaSentence("GPRMC," + time + ",A," + la + "," + lo + ",10.0,90.0," + date + ",,,A") +
           NmeaSentence("GPGGA," + time + "," + la + "," + lo + ",1,08,0.9,112.5,M,46.9,M,,") +
           NmeaSentence("GPGST," + time + ",1.0,5.0,3.0,45.0,3.0,4.0,6.0");
}

// 1e-5 degrees of latitude is about 1.1 m. Angle rounds to 0.0001 minutes, an error below 1e-6
// degrees, so rounding alone never fails the comparison.
bool Near(const TLocationCoord2D& c, double lat, double lon) {
    return std::abs(c.Latitude - lat) < 1e-5 && std::abs(c.Longitude - lon) < 1e-5;
}

bool WaitForFile(const QString& path, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    // Polls through qWait, so the event loop keeps running meanwhile. The file is looked for once
    // more after the loop, and one that turns up right at the deadline still counts.
    while (!QFileInfo::exists(path) && t.elapsed() < ms)
        QTest::qWait(20);
    return QFileInfo::exists(path);
}

// A pty pair through socat: the client opens Device, the test writes to Feeder.
struct TPtyPair {
    QProcess Socat;
    QString Device, Feeder;
    int Fd = -1;
    // Only starts socat; Ready has to succeed before Write has an effect. The two links carry
    // fixed names in the directory, so a second pair made there after the first is gone shows up
    // as the same device.
    TPtyPair(const QString& dir, int baud) : Device(dir + "/gps"), Feeder(dir + "/feeder") {
        const QString b = QStringLiteral(",b%1").arg(baud);
        Socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + Device + b,
                                              QStringLiteral("pty,raw,echo=0,link=") + Feeder + b});
    }
    bool Ready() {
        if (!Socat.waitForStarted(5000) || !WaitForFile(Device) || !WaitForFile(Feeder))
            return false;
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK makes a
        // write return when the buffer is full, instead of holding the test while nobody reads the
        // other end.
        Fd = ::open(QFile::encodeName(Feeder).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
        return Fd >= 0;
    }
    // Without an open feeder the data is dropped, and a short or failed write is ignored: the
    // ticker sends a new fix 100 ms later anyway.
    void Write(const QByteArray& data) {
        if (Fd >= 0)
            (void)!::write(Fd, data.constData(), static_cast<size_t>(data.size()));
    }
    // The receiver unplugged: the pty pair is gone.
    void Unplug() {
        if (Fd >= 0)
            ::close(Fd);
        // Marks the descriptor as closed, so that a later Write does nothing and the destructor's
        // own call of Unplug does not close the number a second time.
        Fd = -1;
        Socat.terminate();
        Socat.waitForFinished(3000);
    }
    ~TPtyPair() { Unplug(); }
};

// Writes a fix at the given place every 100 ms through the function.
struct TTicker {
    QTimer Timer;
    double Lat, Lon;
    TTicker(std::function<void(const QByteArray&)> write, double lat, double lon) : Lat(lat), Lon(lon) {
        // Lat and Lon are read at the tick, not captured by value, so a test moves the receiver by
        // assigning to them. The fix gets the current time because old times are refused.
        QObject::connect(&Timer, &QTimer::timeout, [this, write] {
            write(LiveFix(Lat, Lon, QDateTime::currentDateTimeUtc()));
        });
        Timer.start(100);
    }
};

quint16 FreePort() {
    QTcpServer s;
    // Port 0 lets the system choose a free one. The server closes when the function returns, which
    // leaves the port for gpsfake to bind.
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class TestGnss : public QObject {
    Q_OBJECT
private slots:
    void serialReceiver_data();
    void serialReceiver();
    void gpsdReceiver();
    void fifoReceiver();
    void bottomlessAndFloodingSources_data();
    void bottomlessAndFloodingSources();
    void fixTimes_data();
    void fixTimes();
    void gpsdReports_data();
    void gpsdReports();
};

void TestGnss::serialReceiver_data() {
    QTest::addColumn<int>("baud");
    QTest::newRow("4800 Bd") << 4800;
    QTest::newRow("9600 Bd (default)") << 9600;
    QTest::newRow("115200 Bd") << 115200;
}

void TestGnss::serialReceiver() {
    QFETCH(int, baud);
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
        QSKIP("socat is not installed");
    QTemporaryDir dir;
    auto pair = std::make_unique<TPtyPair>(dir.path(), baud);
    QVERIFY(pair->Ready());
    // 9600 is left out of the source on purpose, "serial:<device>" against "serial:<device>@4800",
    // so this row also checks the default rate.
    const QString source = baud == 9600 ? QStringLiteral("serial:%1").arg(pair->Device)
                                        : QStringLiteral("serial:%1@%2").arg(pair->Device).arg(baud);
    TGPSObject gps(source);
    QVERIFY(gps.SwitchSensor(true));
    // Holds the pair by reference and tests it for null, as the timer goes on ticking while the
    // receiver is unplugged and there is no pair to write to.
    TTicker ticker([&](const QByteArray& d) { if (pair) pair->Write(d); }, 51.05, 13.73);
    QTRY_VERIFY_WITH_TIMEOUT(Near(gps.GetCoord(), 51.05, 13.73), 5000);
    QCOMPARE(gps.GetAccuracy(), QStringLiteral("5")); // from GST: 3 m and 4 m
    // The GGA says 112.5; the text cuts the fraction instead of rounding up.
    QCOMPARE(gps.GetAltitude(), QStringLiteral("112 m"));

    // Unplugged and plugged in again (a new pty under the same name): picked up again.
    pair.reset();
    // Leaves a gap in which the device name does not exist, so the client has to cope with a
    // missing receiver and not just with a quick swap.
    QTest::qWait(300);
    pair = std::make_unique<TPtyPair>(dir.path(), baud);
    QVERIFY(pair->Ready());
    // GetCoord keeps the last fix after the unplugging, so waiting for 51.05 again would prove
    // nothing. Only data from the new pty can bring 51.10.
    ticker.Lat = 51.10;
    QTRY_VERIFY_WITH_TIMEOUT(Near(gps.GetCoord(), 51.10, 13.73), 8000);
}

void TestGnss::gpsdReceiver() {
    const QString gpsfake = QStandardPaths::findExecutable(QStringLiteral("gpsfake"));
    // gpsd usually lives in an sbin directory that a user's PATH does not name, so it is looked
    // for there directly.
    if (gpsfake.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("gpsd"), {"/usr/sbin", "/sbin"}).isEmpty())
        QSKIP("gpsd and gpsfake are not installed");
    QTemporaryDir dir;
    // A recorded drive of 20 fixes, a second apart, ending now.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-20);
    // The fixes run from 20 s to 1 s before now and from latitude 51.2000 to 51.2019. Recent times
    // matter, since the location object refuses a fix whose time is implausible.
    QByteArray log;
    for (int i = 0; i < 20; ++i)
        log += LiveFix(51.20 + i * 0.0001, 13.60, start.addSecs(i));
    const QString logFile = dir.filePath("drive.nmea");
    {
        // The inner scope closes the file, and so flushes it, before gpsfake opens it by name.
        QFile f(logFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(log);
    }
    const quint16 port = FreePort();
    auto startFake = [&](QProcess& p) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // gpsfake starts gpsd itself and needs to find it, hence the sbin directories. The user's
        // own PATH is replaced altogether.
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // Debian's own python3 runs the script (an other python3 on PATH lacks its module).
        p.start(QStringLiteral("/usr/bin/python3"), {gpsfake, QStringLiteral("-q"), QStringLiteral("-c"),
                                                      QStringLiteral("0.05"), QStringLiteral("-P"),
                                                      QString::number(port), logFile});
        // True means only that the script runs; gpsd may not be listening yet. The checks after it
        // therefore wait up to 15 s.
        return p.waitForStarted(5000);
    };
    auto fake = std::make_unique<QProcess>();
    QVERIFY(startFake(*fake));
    TGPSObject gps(QStringLiteral("gpsd:127.0.0.1:%1").arg(port));
    QVERIFY(gps.SwitchSensor(true));
    // Every latitude of the drive lies above 51.19, so it does not matter which of its fixes
    // arrives first.
    QTRY_VERIFY_WITH_TIMEOUT(gps.GetCoord().Latitude > 51.19, 15000);
    QVERIFY(std::abs(gps.GetCoord().Longitude - 13.60) < 1e-6);
    // gpsd's 3D reports carry eph (its first report of an epoch, from RMC alone, does not).
    QTRY_VERIFY_WITH_TIMEOUT(!gps.GetAccuracy().isEmpty(), 5000);

    // gpsd restarted: the client connects again by itself.
    fake->terminate();
    // The old process must have ended before the second start, which uses the same port.
    QVERIFY(fake->waitForFinished(10000));
    fake.reset();
    // Puts the end of validity a day back, so the fix already held counts as stale and GetPosition
    // turns empty. A position seen later must then come from the restarted gpsd.
    gps.SetGPSValidUntil(NowDays() - 1);
    // Long enough for a report still under way to show up and make the next check fail.
    QTest::qWait(500);
    QCOMPARE(gps.GetPosition(), QString());
    fake = std::make_unique<QProcess>();
    QVERIFY(startFake(*fake));
    QTRY_VERIFY_WITH_TIMEOUT(!gps.GetPosition().isEmpty(), 15000);
    gps.SwitchSensor(false);
    fake->terminate();
    fake->waitForFinished(10000);
}

void TestGnss::fifoReceiver() {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("gps.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TGPSObject gps(QStringLiteral("nmea:") + fifo);
    // No writer yet: switching on and the event loop go on at once.
    QElapsedTimer t;
    // Opening a FIFO for reading normally blocks until a writer comes. The clock covers the
    // switching on and the 200 ms wait together, so a hold in either place shows.
    t.start();
    QVERIFY(gps.SwitchSensor(true));
    QTest::qWait(200);
    QVERIFY2(t.elapsed() < 2000, "the FIFO held the thread");
    // The two rounds use different latitudes, because the coordinate of the first is still held
    // when the second begins.
    for (double lat : {52.0, 52.5}) {
        // A writer comes, writes, and goes; the next one is read again.
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        // This open blocks until the FIFO has a reader, so it returns only while the sensor holds
        // the other end, in the second round too.
        QVERIFY(fd >= 0);
        QElapsedTimer w;
        w.start();
        // Writes again and again instead of once: a fix sent before the reader has picked up the
        // new writer may be lost without failing the test.
        while (!Near(gps.GetCoord(), lat, 13.0) && w.elapsed() < 5000) {
            const QByteArray fix = LiveFix(lat, 13.0, QDateTime::currentDateTimeUtc());
            // One fix is a few hundred bytes, below the size up to which a pipe write is atomic,
            // so the blocking write goes through whole.
            QVERIFY(::write(fd, fix.constData(), static_cast<size_t>(fix.size())) == fix.size());
            QTest::qWait(100);
        }
        ::close(fd);
        QVERIFY2(Near(gps.GetCoord(), lat, 13.0), qPrintable(gps.GetGPSErrorMsg()));
    }
}

void TestGnss::bottomlessAndFloodingSources_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("/dev/zero") << "zero";
    QTest::newRow("endless line, then sentences") << "long";
    QTest::newRow("flood of sentences") << "flood";
}

void TestGnss::bottomlessAndFloodingSources() {
    QFETCH(QString, kind);
    QTemporaryDir dir;
    if (kind == "zero") {
        // Held by pointer so the test can choose the moment of destruction and time it.
        auto gps = std::make_unique<TGPSObject>(QStringLiteral("nmea:/dev/zero"));
        QVERIFY(gps->SwitchSensor(true));
        QTest::qWait(500);
        // Zero bytes never form a line, let alone a sentence with a checksum, so no position may
        // appear.
        QCOMPARE(gps->GetPosition(), QString());
        // Ending the object ends the reading at once.
        QElapsedTimer t;
        t.start();
        gps.reset();
        // The source never reports an end, so the destructor itself has to stop the reading;
        // waiting for the end of the data would hang here.
        QVERIFY(t.elapsed() < 1000);
        return;
    }
    const QString fifo = dir.filePath("gps.fifo");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    TGPSObject gps(QStringLiteral("nmea:") + fifo);
    int calls = 0;
    gps.LocationChanged.Set([&] { ++calls; });
    QVERIFY(gps.SwitchSensor(true));
    // The non-blocking open that follows fails when the FIFO has no reader yet, so the sensor gets
    // time to open its end first.
    QTest::qWait(100);
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    // Writes everything, however small the pipe: 300 KB do not fit a usual 64 KB pipe buffer. When
    // it is full, write returns -1, and qWait runs the event loop so that the location object can
    // go on working; a partial write moves the offset on.
    auto write = [fd](const QByteArray& d) {
        qint64 done = 0;
        while (done < d.size()) {
            const ssize_t n = ::write(fd, d.constData() + done, static_cast<size_t>(d.size() - done));
            if (n <= 0) {
                QTest::qWait(5);
                continue;
            }
            done += n;
        }
    };
    if (kind == "long") {
        // 300 KB without a line end are dropped; the sentences after it count.
        write(QByteArray(300 * 1024, 'A'));
        // Ends the overlong line, so the next sentence starts on a line of its own and is not
        // dropped with the rest.
        write("\r\n");
        write(LiveFix(53.0, 14.0, QDateTime::currentDateTimeUtc()));
        QTRY_VERIFY_WITH_TIMEOUT(Near(gps.GetCoord(), 53.0, 14.0), 8000);
    } else {
        // Two thousand fixes in one go: the screen's thread sees a handful, the newest
        // within the read budget.
        QByteArray flood;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Latitudes climb from 53.0 to 53.01999 and times by 1 ms, so about ten neighbouring fixes
        // share one NMEA time and the whole flood spans two seconds.
        for (int i = 0; i < 2000; ++i)
            flood += LiveFix(53.0 + i * 1e-5, 14.0, now.addMSecs(i));
        write(flood);
        // Strictly greater: the first fix lies at 53.0 itself, so a later one must have been
        // taken.
        QTRY_VERIFY_WITH_TIMEOUT(gps.GetCoord().Latitude > 53.0, 8000);
        QTest::qWait(200);
        // A notification for each fix would give 2000 calls. Staying below 200 shows that the
        // fixes are bundled before they reach this thread.
        QVERIFY2(calls < 200, qPrintable(QString::number(calls)));
    }
    ::close(fd);
}

void TestGnss::fixTimes_data() {
    QTest::addColumn<int>("daysFromNow"); // 0: now
    QTest::addColumn<QString>("date");    // RMC date, empty: the one of daysFromNow
    QTest::addColumn<bool>("taken");
    QTest::newRow("now") << 0 << "" << true;
    QTest::newRow("a day and a half ago") << -1 << "" << false;
    QTest::newRow("2099") << 0 << "010199" << false;
    QTest::newRow("year 80") << 0 << "010180" << false;
}

void TestGnss::fixTimes() {
    QFETCH(int, daysFromNow);
    QFETCH(QString, date);
    QFETCH(bool, taken);
    // The unit is 36 hours, not a day: -1 gives -129600 s, clearly more than a day back.
    QDateTime utc = QDateTime::currentDateTimeUtc().addSecs(daysFromNow * 36 * 3600);
    QByteArray lines = LiveFix(54.0, 10.0, utc);
    if (!date.isEmpty())
        lines.replace(utc.toString("ddMMyy").toLatin1(), date.toLatin1()); // the checksum then no longer fits
    // Re-sign the RMC so only its date differs.
    QByteArray signedLines;
    for (QByteArray l : lines.split('\n')) {
        l = l.trimmed();
        if (l.isEmpty())
            continue;
        // Takes the text between "$" and "*" and signs it anew: in "$AB*5A" the star is at index
        // 3, so mid(1, 2) gives "AB". Without this a changed date would be refused for its
        // checksum and its time would never be judged.
        signedLines += NmeaSentence(l.mid(1, l.indexOf('*') - 1));
    }
    TNmeaEpoch epoch;
    std::optional<QGeoPositionInfo> fix;
    // The split removed the line end, which is put back for Add. A later fix replaces an earlier
    // one, so the one built from the most sentences is kept.
    for (const QByteArray& l : signedLines.split('\n'))
        if (!l.isEmpty())
            if (auto f = epoch.Add(l + '\n'))
                fix = f;
    // Holds for the implausible dates too: the epoch reader passes them on, and the refusal is
    // left to LocationSensorChanged.
    QVERIFY(fix.has_value());
    // The sensor is never switched on, so the fix handed over below is the object's only input.
    TGPSObject gps(QStringLiteral("nmea:/nonexistent"));
    gps.LocationSensorChanged(*fix);
    QCOMPARE(Near(gps.GetCoord(), 54.0, 10.0), taken);
    // A refused fix leaves the coordinate alone and gives a German message that names the time.
    if (!taken)
        QVERIFY(gps.GetGPSErrorMsg().contains("Zeit"));
}

void TestGnss::gpsdReports_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fix");
    QTest::addColumn<double>("accuracy"); // NaN: none
    QTest::addColumn<double>("altitude"); // NaN: none
    const double none = qQNaN();
    // Both altitudes and all error values are present: altMSL (112.5) wins over alt (99.0), and
    // eph (17.1) over epx and epy.
    QTest::newRow("3D with eph") << QByteArray(R"({"class":"TPV","mode":3,"time":"2027-01-02T12:00:06.000Z","lat":51.05,"lon":13.73,"altMSL":112.5,"alt":99.0,"eph":17.1,"epx":3.0,"epy":4.0,"speed":5.1,"track":90.0})")
                                 << true << 17.1 << 112.5;
    // Without eph the larger of the two errors counts: 4.5, not their root sum of squares of 5.4.
    // Without altMSL the plain alt is taken, and the missing time does not spoil the fix.
    QTest::newRow("epx and epy only") << QByteArray(R"({"class":"TPV","mode":3,"lat":51.05,"lon":13.73,"alt":99.0,"epx":3.0,"epy":4.5})")
                                      << true << 4.5 << 99.0;
    // Mode 2 is a fix without height, so the altMSL sent along is ignored.
    QTest::newRow("2D: no altitude") << QByteArray(R"({"class":"TPV","mode":2,"lat":51.05,"lon":13.73,"altMSL":112.5})")
                                     << true << none << none;
    QTest::newRow("no fix") << QByteArray(R"({"class":"TPV","mode":1,"lat":51.05,"lon":13.73})") << false << none << none;
    QTest::newRow("no position yet") << QByteArray(R"({"class":"TPV","mode":3,"eph":17.1})") << false << none << none;
    QTest::newRow("off the globe") << QByteArray(R"({"class":"TPV","mode":3,"lat":91.0,"lon":13.73})") << false << none << none;
    // A number sent as text is refused here, although the geocoder accepts its coordinates in that
    // form.
    QTest::newRow("text for a number") << QByteArray(R"({"class":"TPV","mode":3,"lat":"51.05","lon":13.73})") << false << none << none;
    QTest::newRow("sky report") << QByteArray(R"({"class":"SKY","satellites":[]})") << false << none << none;
    QTest::newRow("garbage") << QByteArray("{\"class\":\"TPV\",\"mode\":3,") << false << none << none;
}

void TestGnss::gpsdReports() {
    QFETCH(QByteArray, json);
    QFETCH(bool, fix);
    QFETCH(double, accuracy);
    QFETCH(double, altitude);
    const auto info = GpsdReportFix(json);
    QCOMPARE(info.has_value(), fix);
    if (!fix)
        return;
    // A missing accuracy must stay unset; a zero in its place would read as a perfect fix.
    QCOMPARE(info->hasAttribute(QGeoPositionInfo::HorizontalAccuracy), !std::isnan(accuracy));
    if (!std::isnan(accuracy))
        QCOMPARE(info->attribute(QGeoPositionInfo::HorizontalAccuracy), accuracy);
    // Setting an altitude turns a QGeoCoordinate from 2D into 3D, so the type tells whether one
    // was set.
    QCOMPARE(info->coordinate().type() == QGeoCoordinate::Coordinate3D, !std::isnan(altitude));
    if (!std::isnan(altitude))
        QCOMPARE(info->coordinate().altitude(), altitude);
}

// Gives RunTestClasses a way to create the object while the class itself stays in this source
// file.
QObject* NewGnssTest() {
    return new TestGnss;
}

#include "gnss_test.moc"
