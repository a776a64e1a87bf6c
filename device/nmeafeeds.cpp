// NMEA feeds: a log replayed at its own pace, and live receivers on a FIFO or
// device, a serial port or a TCP stream.
#include "device/nmeasource.h"
#include "device/positionfeed.h"

#include <QFile>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kReplayStepBytes = 64 * 1024; // read per step before yielding
// A longer gap in the log is cut to this: after five minutes without sentences the replay goes on
// after 10 seconds.
constexpr int kMaxReplayPauseMs = 10000;
// Limits the buffers Qt keeps for a port or socket. While reading is switched off nothing empties
// them, so without a limit a fast sender would fill memory.
constexpr qint64 kDeviceBuffer = 64 * 1024;

} // namespace

// --- replay -----------------------------------------------------------------

TNmeaReplayFeed::TNmeaReplayFeed(const QString& path, QObject* parent)
    : TPositionFeed(parent), Path(path), Timer(new QTimer(this)) {
    Timer->setSingleShot(true);
    QObject::connect(Timer, &QTimer::timeout, this, [this] { Step(); });
}

TNmeaReplayFeed::~TNmeaReplayFeed() = default;

// Begins at the top of the file after a full replay or a failed open; after a Stop in the middle
// it goes on from there, since File, Waiting and LastTime are kept. Clearing LastTime lets the
// first timed sentence of a new run pass without a pause.
void TNmeaReplayFeed::Start() {
    if (End || !File) {
        File = std::make_unique<QFile>(Path);
        End = false;
        Waiting.clear();
        LastTime = QTime();
        Skipping = false;
        Epoch.Reset();
        if (!File->open(QIODevice::ReadOnly)) {
            Error(QStringLiteral("NMEA-Datei nicht lesbar: %1").arg(Path));
            File.reset();
            return;
        }
    }
    Running = true;
    // A pause that a stop interrupted takes the rest of its time.
    Timer->start(Waiting.isEmpty() ? 0 : static_cast<int>(PauseEnd.remainingTime()));
}

void TNmeaReplayFeed::Stop() {
    Running = false;
    Timer->stop();
}

// Passes the sentences of one epoch, then waits for the next one's time. Reads
// at most kReplayStepBytes per call, so a large log of garbage is scanned in
// steps between other events.
void TNmeaReplayFeed::Step() {
    if (!Running || !File)
        return;
    // A further sentence of the epoch replaces Latest with the merged fix; one that yields no fix
    // leaves Latest as it is.
    auto pass = [this](const QByteArray& sentence) {
        if (auto fix = Epoch.Add(sentence))
            Latest = fix;
    };
    // This sentence ended the previous epoch and was read before the pause; now it opens the new
    // one. LastTime already holds its time.
    if (!Waiting.isEmpty()) {
        pass(Waiting);
        Waiting.clear();
    }
    qint64 read = 0;
    char buf[4096];
    while (read < kReplayStepBytes) {
        const qint64 n = File->readLine(buf, sizeof buf);
        if (n <= 0) {
            // Set before Flush, so that a Start called while the last fix is handed on opens the
            // file anew.
            End = true;
            Running = false;
            Flush();
            return;
        }
        read += n;
        const bool complete = buf[n - 1] == '\n';
        // readLine takes at most 4095 bytes here. Of a 5000-byte line the first piece has no line
        // end, so it is dropped and sets Skipping; the remaining 905 bytes are dropped too, and
        // their line end clears it.
        const bool skip = Skipping;
        Skipping = !complete; // the rest of an overlong line follows
        if (skip || !complete)
            continue;
        const QByteArray line(buf, static_cast<int>(n));
        if (!IsValidNmeaSentence(line))
            continue;
        const QTime t = NmeaSentenceTime(line);
        // A sentence without a time belongs to the current epoch. From 12:00:00 to 12:00:01 the
        // pause is 1000 ms; from 23:59:59 to 00:00:00 msecsTo gives -86399000, which becomes 0.
        if (t.isValid() && LastTime.isValid() && t != LastTime) {
            int pause = LastTime.msecsTo(t);
            if (pause < 0)
                pause = 0; // back in time or past midnight: go on at once
            LastTime = t;
            Waiting = line;
            // The deadline lets Start work out what is left after a Stop. The timer is set before
            // Flush, so a Stop called while the fix is handed on still cancels it.
            PauseEnd.setRemainingTime(std::min(pause, kMaxReplayPauseMs));
            Timer->start(std::min(pause, kMaxReplayPauseMs));
            Flush(); // the epoch is complete
            return;
        }
        if (t.isValid())
            LastTime = t;
        pass(line);
    }
    Timer->start(0); // more of the file, after the events that wait
}

void TNmeaReplayFeed::Flush() {
    if (!Latest)
        return;
    QGeoPositionInfo fix = *Latest;
    Latest.reset();
    fix.setTimestamp(QDateTime::currentDateTimeUtc()); // replayed now
    Fix(fix);
}

// --- live NMEA ----------------------------------------------------------------

TNmeaLiveFeed::TNmeaLiveFeed(const TPositionSourceSetting& source, QObject* parent) : TLiveFeed(parent), Source(source) {}

// Closed here because the base class destructor can no longer reach this class's CloseSource.
TNmeaLiveFeed::~TNmeaLiveFeed() {
    CloseSource();
}

bool TNmeaLiveFeed::OpenSource() {
    // A Stop during a rate pause leaves this false, and the reopened source would then stay
    // silent.
    Reading = true;
    if (Source.Kind == TPositionSourceSetting::Serial) {
        auto* port = new QSerialPort(Source.Path, this);
        port->setReadBufferSize(kDeviceBuffer);
        if (!port->open(QIODevice::ReadOnly) || !port->setBaudRate(Source.Baud) ||
            !port->setDataBits(QSerialPort::Data8) || !port->setParity(QSerialPort::NoParity) ||
            !port->setStopBits(QSerialPort::OneStop) || !port->setFlowControl(QSerialPort::NoFlowControl)) {
            Error(QStringLiteral("Serielle Schnittstelle %1: %2").arg(Source.Path, port->errorString()));
            delete port;
            return false;
        }
        QObject::connect(port, &QSerialPort::readyRead, this, [this] { ReadReady(); });
        // Only errors that mean the port is gone end the connection. Lost runs from the event
        // loop, so the port is not closed inside its own signal.
        QObject::connect(port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
            if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError ||
                e == QSerialPort::PermissionError || e == QSerialPort::DeviceNotFoundError)
                QTimer::singleShot(0, this, [this] { Lost(QStringLiteral("Empfänger getrennt: %1").arg(Source.Path)); });
        });
        Device = port;
        return true;
    }
    if (Source.Kind == TPositionSourceSetting::NmeaSocket) {
        auto* socket = new QTcpSocket(this);
        socket->setReadBufferSize(kDeviceBuffer);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { ReadReady(); });
        // One broken connection can raise both this signal and errorOccurred; the second Lost
        // finds the feed closed and returns. The delay also lets an error raised within
        // connectToHost arrive after TryOpen has set IsOpen, without which Lost would ignore it.
        QObject::connect(socket, &QTcpSocket::disconnected, this,
                         [this] { QTimer::singleShot(0, this, [this] { Lost(QStringLiteral("NMEA-Verbindung getrennt")); }); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            QTimer::singleShot(0, this, [this] { Lost(QStringLiteral("NMEA-Verbindung getrennt")); });
        });
        socket->connectToHost(Source.Host, Source.Port);
        Device = socket;
        // The connection is only under way; a failure comes later through errorOccurred and leads
        // to a new attempt.
        return true;
    }
    // A FIFO or a device node: opened without waiting for a writer.
    Fd = ::open(QFile::encodeName(Source.Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (Fd < 0) {
        Error(QStringLiteral("NMEA-Quelle nicht lesbar: %1").arg(Source.Path));
        return false;
    }
    Notifier = new QSocketNotifier(Fd, QSocketNotifier::Read, this);
    QObject::connect(Notifier, &QSocketNotifier::activated, this, [this] { ReadReady(); });
    return true;
}

// May be called again when nothing is open, as the destructor does after a Stop: each handle is
// reset once released. Signals are cut first so that close() does not report a loss.
void TNmeaLiveFeed::CloseSource() {
    if (Device) {
        Device->disconnect(this);
        Device->close();
        Device->deleteLater();
        Device = nullptr;
    }
    if (Notifier) {
        // The notifier goes before the descriptor is closed, as the system may give the same
        // number to the next file opened.
        Notifier->setEnabled(false);
        delete Notifier;
        Notifier = nullptr;
    }
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
}

// Returns the number of bytes read, 0 when there is nothing for now, or -1 when the source is
// gone, which makes ReadReady call Lost.
qint64 TNmeaLiveFeed::ReadSource(char* data, qint64 max) {
    if (!Reading)
        return 0;
    if (Device) {
        if (!Device->isOpen())
            return 0;
        // A read error counts as nothing to read: the loss of a port or socket is reported by its
        // signals.
        return std::max<qint64>(0, Device->read(data, max));
    }
    if (Fd < 0)
        return 0;
    const ssize_t n = ::read(Fd, data, static_cast<size_t>(max));
    if (n > 0)
        return n;
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return 0;
    return -1; // the writer went away (end of file) or the device did (EIO)
}

// A descriptor with unread data would keep waking the event loop, so its notifier is switched off;
// for a port or socket the flag alone makes ReadSource return 0.
void TNmeaLiveFeed::SetReading(bool on) {
    Reading = on;
    if (Notifier)
        Notifier->setEnabled(on);
}

void TNmeaLiveFeed::Line(const QByteArray& line) {
    if (!IsValidNmeaSentence(line))
        return;
    if (auto fix = Epoch.Add(line))
        Latest = fix;
}

// ReadReady calls this when the source is drained or the second's budget is spent, so sentences
// that arrive together give one fix. Unlike in the replay, the fix keeps its own timestamp.
void TNmeaLiveFeed::Flush() {
    if (!Latest)
        return;
    const QGeoPositionInfo fix = *Latest;
    Latest.reset();
    Fix(fix);
}
