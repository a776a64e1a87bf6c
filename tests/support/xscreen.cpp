/*
 * Runs a private Xvfb server, takes pictures of an X display through ImageMagick's import, and
 * measures how much is drawn in a picture. A test starts the server, hands its display to a child
 * process through the environment, then passes the captured picture to MeasureInk. Server and
 * capture share nothing but the display string, so a capture also works on a display that was
 * started elsewhere. Failures come back as false or a null image with a text in error, which is
 * written without a check and so must point to a string.
 */
#include "xscreen.h"

#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>
#include <csignal>
#include <sys/prctl.h>

TXvfb::TXvfb(QSize screen) : Screen(screen) {}

TXvfb::~TXvfb() {
    Stop();
}

// Blocks until the server has reported its display, up to 10 seconds for the launch and about 20
// more for the number. A running server is stopped first, so a second call restarts it. Every
// failure leaves no server and an empty display.
bool TXvfb::Start(QString* error) {
    Stop();
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (exe.isEmpty()) {
        *error = QStringLiteral("Xvfb is not installed (package xvfb)");
        return false;
    }
    Server = std::make_unique<QProcess>();
    // The server ends with the test process, whatever ends it.
    Server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Stdout must carry nothing but the display number; stderr stays apart and is quoted when no
    // number arrives.
    Server->setProcessChannelMode(QProcess::SeparateChannels);
    // -displayfd 1: the server takes the first free display and writes its number to stdout.
    Server->start(exe, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                        QStringLiteral("%1x%2x24").arg(Screen.width()).arg(Screen.height()),
                        QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!Server->waitForStarted(10000)) {
        *error = QStringLiteral("Xvfb did not start: ") + Server->errorString();
        Server.reset();
        return false;
    }
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    // The newline marks the number as complete: a read may end after the "1" of "12". The short
    // waits let the loop notice a server that quits early.
    while (!out.contains('\n') && clock.elapsed() < 20000 && Server->state() == QProcess::Running) {
        Server->waitForReadyRead(200);
        out += Server->readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("Xvfb reported no display: %1 %2")
                     .arg(QString::fromLocal8Bit(out), QString::fromLocal8Bit(Server->readAllStandardError()));
        Stop();
        return false;
    }
    Display_ = QStringLiteral(":%1").arg(number);
    return true;
}

// Asks with SIGTERM first, so that Xvfb can remove its lock file and socket, and kills only after
// 5 seconds without an exit. Does nothing when no server is held, so repeated calls are fine.
void TXvfb::Stop() {
    if (!Server)
        return;
    if (Server->state() != QProcess::NotRunning) {
        Server->terminate();
        if (!Server->waitForFinished(5000)) {
            Server->kill();
            Server->waitForFinished(5000);
        }
    }
    Server.reset();
    Display_.clear();
}

bool TXvfb::Running() const {
    return Server && Server->state() == QProcess::Running;
}

// Call it after a successful Start; before that the display is empty.
void TXvfb::AddTo(QProcessEnvironment& env) const {
    env.insert(QStringLiteral("DISPLAY"), Display_);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
}

QImage XScreenImage(const QString& display, QString* error) {
    QProcess p;
    QStringList args;
    if (!display.isEmpty())
        args << QStringLiteral("-display") << display;
    args << QStringLiteral("-silent") << QStringLiteral("-window") << QStringLiteral("root") << QStringLiteral("png:-");
    p.start(QStringLiteral("import"), args);
    if (!p.waitForStarted(10000)) {
        *error = QStringLiteral("import did not start (package imagemagick): ") + p.errorString();
        return QImage();
    }
    // A timeout also lands here with import still running, hence the kill.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        *error = QStringLiteral("import -window root failed: ") + QString::fromLocal8Bit(p.readAllStandardError());
        return QImage();
    }
    QImage image;
    if (!image.loadFromData(p.readAllStandardOutput(), "PNG")) {
        *error = QStringLiteral("import -window root gave no picture");
        return QImage();
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage XScreenImage(const QString& display, const QRect& rect, QString* error) {
    const QImage screen = XScreenImage(display, error);
    if (screen.isNull())
        return screen;
    // An area partly off the screen is cut down: 200 pixels wide from x 1200 on a 1280 wide screen
    // gives 80. The result may therefore be smaller than rect.
    const QRect inside = rect.intersected(screen.rect());
    if (inside.isEmpty()) {
        *error = QStringLiteral("the area %1,%2 %3x%4 is not on the screen (%5x%6)")
                     .arg(rect.x())
                     .arg(rect.y())
                     .arg(rect.width())
                     .arg(rect.height())
                     .arg(screen.width())
                     .arg(screen.height());
        return QImage();
    }
    return screen.copy(inside);
}

// Two passes: the first finds the most common colour, the second compares each pixel with it. A
// null area means the whole picture; one that misses the picture returns Pixels 0, which Blank()
// counts as blank.
TInk MeasureInk(const QImage& image, const QRect& area) {
    TInk ink;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    const QRect r = (area.isNull() ? img.rect() : area).intersected(img.rect());
    if (r.isEmpty())
        return ink;
    QHash<QRgb, int> counts;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[line[x] & 0xffffff];
    }
    int best = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best) {
            best = it.value();
            ink.Background = it.key();
        }
    // A pixel is ink when one channel is clearly off the background (antialiasing
    // fringes and dithering stay below the threshold).
    constexpr int kOff = 24;
    long long off = 0;
    double sum = 0, sum2 = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = line[x];
            // With a background channel of 240, a value of 216 is off by 24 and does not count,
            // while 215 does.
            if (std::abs(qRed(c) - qRed(ink.Background)) > kOff || std::abs(qGreen(c) - qGreen(ink.Background)) > kOff ||
                std::abs(qBlue(c) - qBlue(ink.Background)) > kOff)
                ++off;
            const double g = qGray(c);
            sum += g;
            sum2 += g * g;
        }
    }
    ink.Pixels = r.width() * r.height();
    ink.Share = static_cast<double>(off) / ink.Pixels;
    const double mean = sum / ink.Pixels;
    // Mean of the squares minus square of the mean: half 0 and half 200 gives 20000 - 10000, so a
    // spread of 100. Rounding can push the difference just below zero on an even area, where sqrt
    // would return NaN.
    ink.Spread = std::sqrt(std::max(0.0, sum2 / ink.Pixels - mean * mean));
    return ink;
}

QString TInk::Describe() const {
    return QStringLiteral("%1 of %2 pixels off the background #%3 (%4 %), grey spread %5")
        .arg(qRound(Share * Pixels))
        .arg(Pixels)
        .arg(Background, 6, 16, QLatin1Char('0'))
        .arg(Share * 100.0, 0, 'f', 2)
        .arg(Spread, 0, 'f', 1);
}
