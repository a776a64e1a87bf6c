/*
 * Chooses the feed that suits a position source setting and implements two of the building blocks:
 * the common part of live streams and the feed on Qt's positioning plugins. A live stream is
 * opened through the derived class's OpenSource; ReadReady then takes bytes from ReadSource, cuts
 * them into lines for Line and calls Flush when input pauses. A failed open or a loss leads to
 * another attempt after ReconnectMs for as long as Running is set. IsOpen tells whether there is a
 * source to read or close, and the timers and late signals are checked against it.
 */
#include "device/positionfeed.h"

#include <QFileInfo>
#include <QGeoPositionInfoSource>
#include <QTimer>

// The feed comes back unstarted and without a parent, so the caller owns it and calls Start. On
// failure the result is null and the message goes to error, which may be null.
std::unique_ptr<TPositionFeed> CreatePositionFeed(const TPositionSourceSetting& source, QString* error) {
    auto fail = [error](const QString& msg) -> std::unique_ptr<TPositionFeed> {
        if (error)
            *error = msg;
        return nullptr;
    };
    switch (source.Kind) {
    case TPositionSourceSetting::NmeaFile: {
        // stat() does not open: a FIFO without a writer cannot hold us here.
        const QFileInfo info(source.Path);
        if (!info.exists())
            return fail(QStringLiteral("NMEA-Datei nicht lesbar: %1").arg(source.Path));
        if (info.isFile())
            return std::make_unique<TNmeaReplayFeed>(source.Path);
        return std::make_unique<TNmeaLiveFeed>(source); // a FIFO or a device: a live receiver
    }
    // Nothing is probed here: a receiver that is absent now is tried again by TLiveFeed once
    // started.
    case TPositionSourceSetting::NmeaSocket:
    case TPositionSourceSetting::Serial:
        return std::make_unique<TNmeaLiveFeed>(source);
    case TPositionSourceSetting::Gpsd:
        return std::make_unique<TGpsdFeed>(source);
    case TPositionSourceSetting::Plugin:
        if (!QGeoPositionInfoSource::availableSources().contains(source.Path))
            return fail(QStringLiteral("Kein Positionssensor verfügbar: %1").arg(source.Path));
        return std::make_unique<TPluginFeed>(source.Path);
    case TPositionSourceSetting::Default:
        if (QGeoPositionInfoSource::availableSources().isEmpty())
            return fail(QStringLiteral("Kein Positionssensor verfügbar"));
        // The empty name makes TPluginFeed ask Qt for its default source.
        return std::make_unique<TPluginFeed>(QString());
    }
    // Reached when Kind matches none of the cases.
    return fail(QStringLiteral("Kein Positionssensor verfügbar"));
}

// --- live streams -----------------------------------------------------------

TLiveFeed::TLiveFeed(QObject* parent) : TPositionFeed(parent), Reconnect(new QTimer(this)), Resume(new QTimer(this)) {
    Reconnect->setSingleShot(true);
    Resume->setSingleShot(true);
    QObject::connect(Reconnect, &QTimer::timeout, this, [this] { TryOpen(); });
    // Ends a rate pause. ReadReady is called directly because bytes already waiting in a buffer
    // may bring no new signal.
    QObject::connect(Resume, &QTimer::timeout, this, [this] {
        SetReading(true);
        ReadReady();
    });
}

TLiveFeed::~TLiveFeed() = default;

void TLiveFeed::Start() {
    Running = true;
    if (!IsOpen)
        TryOpen();
}

void TLiveFeed::Stop() {
    Running = false;
    Reconnect->stop();
    Resume->stop();
    if (IsOpen)
        CloseSource();
    IsOpen = false;
    Partial.clear();
    Skipping = false;
}

void TLiveFeed::TryOpen() {
    // The timer may fire when the feed is stopped or already open; a second source must not be
    // opened over the first.
    if (!Running || IsOpen)
        return;
    if (!OpenSource()) {
        Reconnect->start(ReconnectMs);
        return;
    }
    IsOpen = true;
    // The rest of a line from the previous connection must not be joined to the first bytes of
    // this one.
    Partial.clear();
    Skipping = false;
    Window.start();
    WindowBytes = 0;
    Opened();
}

void TLiveFeed::Lost(const QString& why) {
    // Later reports of the same loss, or one that arrives after Stop, end here.
    if (!IsOpen)
        return;
    CloseSource();
    IsOpen = false;
    Error(why);
    // Checked after Error, since whoever receives the message may have stopped the feed.
    if (Running)
        Reconnect->start(ReconnectMs);
}

void TLiveFeed::ReadReady() {
    if (!IsOpen)
        return;
    char buf[16 * 1024];
    for (;;) {
        if (Window.elapsed() >= 1000) {
            Window.start();
            WindowBytes = 0;
        }
        // Reads are capped by what is left of the second's allowance, so WindowBytes does not
        // exceed kFeedBytesPerSecond.
        const qint64 budget = kFeedBytesPerSecond - WindowBytes;
        if (budget <= 0) {
            // Enough for this second: the rest waits (a flood is not read at all).
            Flush();
            SetReading(false);
            // With 300 ms of the window gone, reading resumes in 700 ms. The lower bound of 1
            // covers a window that ran out since the check above.
            Resume->start(static_cast<int>(std::max<qint64>(1, 1000 - Window.elapsed())));
            return;
        }
        const qint64 n = ReadSource(buf, std::min<qint64>(budget, sizeof buf));
        if (n < 0) {
            Lost(QStringLiteral("Positionsquelle getrennt"));
            return;
        }
        if (n == 0) {
            Flush();
            return;
        }
        WindowBytes += n;
        const char* p = buf;
        const char* end = buf + n;
        // A read may end anywhere: of "ab\ncd" the part up to the line end goes to Line, and "cd"
        // stays in Partial until the next read completes it.
        while (p < end) {
            const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
            const char* stop = nl ? nl + 1 : end;
            if (!Skipping)
                Partial.append(p, stop - p);
            p = stop;
            if (!nl) {
                if (Partial.size() > kMaxFeedLine) {
                    Partial.clear(); // no line end in sight: skip to the next one
                    Skipping = true;
                }
                break;
            }
            // While skipping, this line end only closes the overlong line; the next line is taken
            // normally.
            if (!Skipping)
                Line(Partial);
            Partial.clear();
            Skipping = false;
            if (!IsOpen)
                return; // the handler closed it
        }
    }
}

// --- plugins ------------------------------------------------------------------

TPluginFeed::TPluginFeed(const QString& plugin, QObject* parent) : TPositionFeed(parent), Plugin(plugin) {}

void TPluginFeed::Start() {
    // The source is created and connected once and kept over a Stop, so a restart does not deliver
    // each fix twice. If creation fails, Source stays null and the next Start tries again.
    if (!Source) {
        Source = Plugin.isEmpty() ? QGeoPositionInfoSource::createDefaultSource(this)
                                  : QGeoPositionInfoSource::createSource(Plugin, this);
        if (!Source) {
            Error(QStringLiteral("Kein Positionssensor verfügbar"));
            return;
        }
        Source->setUpdateInterval(1000);
        QObject::connect(Source, &QGeoPositionInfoSource::positionUpdated, this,
                         [this](const QGeoPositionInfo& info) { Fix(info); });
        QObject::connect(Source, &QGeoPositionInfoSource::errorOccurred, this, [this](QGeoPositionInfoSource::Error e) {
            Error(QStringLiteral("Positionssensor: Fehler %1").arg(static_cast<int>(e)));
        });
    }
    Source->startUpdates();
}

void TPluginFeed::Stop() {
    if (Source)
        Source->stopUpdates();
}
