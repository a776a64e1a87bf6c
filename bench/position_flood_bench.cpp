// A flooding NMEA receiver (a TCP stream that sends valid sentences as fast as the
// socket takes them): the location object against Qt's own NMEA source over the
// same kind of stream, each for a few seconds. Per second of flood: CPU seconds
// of the client process, fixes handled on the main thread, peak memory growth.
// The flood comes from a child process, so the CPU counted is the client's.
//   bench/run position_flood [seconds]
#include "device/location.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNmeaPositionInfoSource>
#include <QTcpSocket>
#include <QTimer>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray Sentence(const QByteArray& body) {
    unsigned char sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    return "$" + body + "*" + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

QByteArray Block() {
    const QDateTime t = QDateTime::currentDateTimeUtc();
    const QByteArray time = t.toString(QStringLiteral("HHmmss.00")).toLatin1();
    const QByteArray date = t.toString(QStringLiteral("ddMMyy")).toLatin1();
    return (Sentence("GPRMC," + time + ",A,5103.0000,N,01344.2000,E,10.0,90.0," + date + ",,,A") +
            Sentence("GPGGA," + time + ",5103.0000,N,01344.2000,E,1,08,0.9,112.5,M,46.9,M,,"))
        .repeated(500);
}

// A child process that floods every connection on a loopback port; returns its pid.
pid_t StartFlood(quint16& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    ::listen(s, 4);
    const QByteArray block = Block();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::signal(SIGPIPE, SIG_IGN);
        for (;;) {
            const int c = ::accept(s, nullptr, nullptr);
            if (c < 0)
                continue;
            while (::send(c, block.constData(), static_cast<size_t>(block.size()), 0) > 0) {
            }
            ::close(c);
        }
    }
    ::close(s);
    return pid;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long MaxRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct TResult {
    double Cpu;
    int Fixes;
    long RssGrowthKb;
};

TResult RunOurs(QCoreApplication& app, quint16 port, int seconds) {
    const double cpu0 = CpuSeconds();
    const long rss0 = MaxRssKb();
    int fixes = 0;
    {
        TGPSObject gps(QStringLiteral("nmea:socket://127.0.0.1:%1").arg(port));
        gps.LocationChanged.Set([&] { ++fixes; });
        gps.SwitchSensor(true);
        QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
        app.exec();
        gps.SwitchSensor(false);
    }
    return {CpuSeconds() - cpu0, fixes, MaxRssKb() - rss0};
}

TResult RunQtSource(QCoreApplication& app, quint16 port, int seconds) {
    const double cpu0 = CpuSeconds();
    const long rss0 = MaxRssKb();
    int fixes = 0;
    {
        QNmeaPositionInfoSource source(QNmeaPositionInfoSource::RealTimeMode);
        auto* socket = new QTcpSocket(&source);
        socket->connectToHost(QStringLiteral("127.0.0.1"), port);
        source.setDevice(socket);
        QObject::connect(&source, &QGeoPositionInfoSource::positionUpdated, [&] { ++fixes; });
        source.startUpdates();
        QTimer::singleShot(seconds * 1000, &app, [&] { app.quit(); });
        app.exec();
        source.stopUpdates();
    }
    return {CpuSeconds() - cpu0, fixes, MaxRssKb() - rss0};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    quint16 port = 0;
    const pid_t flood = StartFlood(port);
    // Qt's source first: the peak memory it reaches stays, ours is measured above it.
    const TResult qt = RunQtSource(app, port, seconds);
    const TResult ours = RunOurs(app, port, seconds);
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    std::printf("flooding NMEA stream, %d s each\n", seconds);
    std::printf("%-28s %10s %14s %16s\n", "", "cpu/s", "fixes handled", "peak RSS growth");
    std::printf("%-28s %10.3f %14d %13ld KB\n", "Qt NMEA source (reference)", qt.Cpu / seconds, qt.Fixes,
                qt.RssGrowthKb);
    std::printf("%-28s %10.3f %14d %13ld KB\n", "location object", ours.Cpu / seconds, ours.Fixes,
                ours.RssGrowthKb);
    std::printf("cpu ratio (ours / reference): %.3f\n", qt.Cpu > 0 ? ours.Cpu / qt.Cpu : 0.0);
    return 0;
}
