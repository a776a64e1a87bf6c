// Start-up: from the process start to the start screen painted on the display,
// for a ready device (registered, data received) whose portal is unreachable (a
// closed port on 127.0.0.1), against a bare Qt Widgets program that shows a
// 360×615 window with an eight-row list. Both run as whole processes, taken in
// turns, warm (files in the page cache) and cold (the program's files, its
// libraries, Qt's plugins and the data folder dropped from the page cache before
// each run). Prints the median of each and the ratio.
//   bench/run startup [runs] [--keep DIR]     (without a display it starts its own Xvfb;
//                                             --keep copies the device's data folder to DIR)
#include "tests/e2e/e2eenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using Bench::Median;


// A port on 127.0.0.1 that nothing listens on.
int ClosedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// Drops a file's clean pages from the page cache (no root needed).
void Evict(const QString& file) {
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void EvictTree(const QString& dir) {
    QDirIterator it(dir, QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext())
        Evict(it.next());
}

// The shared libraries a program loads (ldd), so that a cold start reads them again.
QStringList Libraries(const QString& exe) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {exe});
    ldd.waitForFinished(30000);
    QStringList libs;
    static const QRegularExpression re(QStringLiteral("=> (\\S+)"));
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const auto m = re.match(line);
        if (m.hasMatch())
            libs << m.captured(1);
    }
    return libs;
}

struct TColdSet {
    QStringList Files, Trees;
    void Drop() const {
        // The whole cache when allowed (root on a machine of our own), else file by file.
        QFile drop(QStringLiteral("/proc/sys/vm/drop_caches"));
        ::sync();
        if (drop.open(QIODevice::WriteOnly) && drop.write("1") == 1) {
            drop.close();
            return;
        }
        for (const QString& f : Files)
            Evict(f);
        for (const QString& t : Trees)
            EvictTree(t);
    }
};

// Runs the program until it prints "PAINTED"; the wall time from the start in ms, -1 on failure.
double TimeToPaint(const QString& exe, const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer t;
    t.start();
    p.start(exe, {});
    QByteArray out;
    while (t.elapsed() < 60000) {
        if (p.waitForReadyRead(100))
            out += p.readAllStandardOutput();
        if (out.contains("PAINTED")) {
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            p.waitForFinished(5000);
            return ms;
        }
        if (p.state() == QProcess::NotRunning)
            break;
    }
    std::fprintf(stderr, "%s did not paint: %s\n", qPrintable(exe), p.readAllStandardError().right(2000).constData());
    p.kill();
    p.waitForFinished(5000);
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    // Without a display the bench starts its own X server.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsSet("TAMBER_BENCH_UNDER_XVFB")) {
        std::vector<char*> args{const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                                const_cast<char*>("-screen 0 1280x1024x24")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::setenv("TAMBER_BENCH_UNDER_XVFB", "1", 1);
        ::execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    qputenv("TAMBER_SOURCE_DIR", TAMBER_SOURCE_DIR);
    const QString binDir = QCoreApplication::applicationDirPath();
    const QString ours = binDir + QStringLiteral("/startup-probe");
    const QString ref = binDir + QStringLiteral("/startup-ref");

    // A ready device: the first start walked once against a portal that then goes away.
    TE2EEnv world;
    if (!world.Prepare() || !world.StartPortal()) {
        std::fprintf(stderr, "no portal: %s\n", qPrintable(world.Error));
        return 1;
    }
    const TJourneyRun first = world.Run({QStringLiteral("--first-start")});
    if (!first.Finished || first.ExitCode != 0) {
        std::fprintf(stderr, "first start failed:\n%s\n", qPrintable(first.Describe()));
        return 1;
    }
    QProcessEnvironment env = world.ClientEnvironment();
    world.StopPortal();
    env.insert(QStringLiteral("TAMBER_PORTAL_URL"), QStringLiteral("https://127.0.0.1:%1/").arg(ClosedPort()));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("TAMBER_BENCH_UNDER_XVFB"));
    QProcessEnvironment refEnv = env;
    // "--keep DIR": the ready device's data folder is copied to DIR for profiling by hand.
    if (argc > 3 && QByteArray(argv[2]) == "--keep") {
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), world.ClientDir(), QString::fromLocal8Bit(argv[3])});
        std::printf("TAMBER_DATA_DIR=%s TAMBER_CA_FILE=%s TAMBER_PORTAL_URL=%s\n", argv[3],
                    qPrintable(env.value(QStringLiteral("TAMBER_CA_FILE"))),
                    qPrintable(env.value(QStringLiteral("TAMBER_PORTAL_URL"))));
    }

    TColdSet cold;
    cold.Files << ours << ref << Libraries(ours) << Libraries(ref);
    cold.Files.removeDuplicates();
    cold.Trees << world.ClientDir() << QStringLiteral("/usr/lib/x86_64-linux-gnu/qt6/plugins")
               << QStringLiteral("/usr/share/fonts");

    std::printf("start-up to the start screen painted, %d runs each (median, ms)\n", runs);
    std::printf("%-6s %10s %10s %7s\n", "cache", "ours", "bare Qt", "ratio");
    for (const bool coldCache : {false, true}) {
        std::vector<double> a, b;
        if (!coldCache) { // one run each to fill the cache
            TimeToPaint(ref, refEnv);
            TimeToPaint(ours, env);
        }
        for (int i = 0; i < runs; ++i) {
            if (coldCache)
                cold.Drop();
            const double r = TimeToPaint(ref, refEnv);
            if (coldCache)
                cold.Drop();
            const double o = TimeToPaint(ours, env);
            if (r < 0 || o < 0)
                return 1;
            b.push_back(r);
            a.push_back(o);
        }
        const double mo = Median(a), mr = Median(b);
        std::printf("%-6s %10.1f %10.1f %6.2fx\n", coldCache ? "cold" : "warm", mo, mr, mo / mr);
        std::fflush(stdout);
    }
    // A portal that takes the connection and never answers (and a geocoder and
    // mail server at the same address): the start must not wait for any of them.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    const QString silentUrl = QStringLiteral("https://127.0.0.1:%1/").arg(silent.serverPort());
    env.insert(QStringLiteral("TAMBER_PORTAL_URL"), silentUrl);
    env.insert(QStringLiteral("TAMBER_GEOCODER_URL"), silentUrl + QStringLiteral("geocoder"));
    env.insert(QStringLiteral("TAMBER_SMTP_HOST"), QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
    std::vector<double> s;
    for (int i = 0; i < runs; ++i) {
        const double o = TimeToPaint(ours, env);
        if (o < 0)
            return 1;
        s.push_back(o);
    }
    std::printf("%-6s %10.1f %10s   (portal, geocoder and mail server take the connection and stay silent)\n",
                "silent", Median(s), "");
    return 0;
}
