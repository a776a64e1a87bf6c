#pragma once
// Position feeds: the objects behind a position source text (see
// device/positionsourcesetting.h). They live on the location object's own thread
// and never block it: files, FIFOs, serial ports and sockets are opened without
// waiting and read as data arrives, in bounded pieces (a line longer than
// kMaxFeedLine is dropped; no more than kFeedBytesPerSecond are read each
// second, so a flooding source costs little and a bottomless one like
// /dev/zero holds nothing). A live source that fails or goes away (a USB or
// Bluetooth receiver unplugged, gpsd restarted) is opened again every
// ReconnectMs until it is back.
#include "device/nmeaepoch.h"
#include "device/positionsourcesetting.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGeoPositionInfo>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QFile;
class QGeoPositionInfoSource;
class QIODevice;
class QSocketNotifier;
class QTimer;

constexpr int kMaxFeedLine = 16 * 1024;
constexpr qint64 kFeedBytesPerSecond = 256 * 1024;

class TPositionFeed : public QObject {
public:
    using TFixFn = std::function<void(const QGeoPositionInfo&)>;
    using TErrorFn = std::function<void(const QString&)>;
    explicit TPositionFeed(QObject* parent = nullptr) : QObject(parent) {}
    // Called on the feed's thread.
    TFixFn OnFix;
    TErrorFn OnError;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // A replayed log that has reached its end (the next Start replays it again).
    virtual bool AtEnd() const { return false; }
    int ReconnectMs = 1000;

protected:
    void Fix(const QGeoPositionInfo& info) {
        if (OnFix)
            OnFix(info);
    }
    void Error(const QString& msg) {
        if (OnError)
            OnError(msg);
    }
};

// The feed for a parsed source; nullptr for a source that cannot exist (an NMEA
// file that is missing, a plugin Qt does not have), with the reason in error.
// Only checks that cannot block are made here; opening happens on Start.
std::unique_ptr<TPositionFeed> CreatePositionFeed(const TPositionSourceSetting& source, QString* error);

// An NMEA log replayed at the pace of its time stamps (pauses capped at 10 s),
// one fix per epoch; its fixes carry the time of their replay, as a live
// receiver's would (a log's own dates are of the past). Stopped and started
// again it goes on where it was, after its end it starts over.
class TNmeaReplayFeed final : public TPositionFeed {
public:
    explicit TNmeaReplayFeed(const QString& path, QObject* parent = nullptr);
    ~TNmeaReplayFeed() override;
    void Start() override;
    void Stop() override;
    bool AtEnd() const override { return End; }

private:
    void Step();
    void Flush();
    std::unique_ptr<QFile> File;
    QString Path;
    TNmeaEpoch Epoch;
    std::optional<QGeoPositionInfo> Latest; // the epoch's fix, given at its end
    QTimer* Timer;
    QDeadlineTimer PauseEnd; // when the held sentence is due
    QByteArray Waiting; // the first sentence of the next epoch, held for its time
    QTime LastTime;
    bool End = false;
    bool Running = false;
    bool Skipping = false; // inside an overlong line
};

// A live byte stream with a reconnect timer and the read budget; subclasses
// open and read the device, the line handler gets every line.
class TLiveFeed : public TPositionFeed {
public:
    explicit TLiveFeed(QObject* parent = nullptr);
    ~TLiveFeed() override;
    void Start() override;
    void Stop() override;

protected:
    // Open without waiting; false: the reason went to Error, the timer retries.
    virtual bool OpenSource() = 0;
    virtual void CloseSource() = 0;
    // Reads at most max bytes that are ready; -1 when the source is gone.
    virtual qint64 ReadSource(char* data, qint64 max) = 0;
    // Whether to keep reading now (the subclass pauses its notifications when not).
    virtual void SetReading(bool on) = 0;
    virtual void Line(const QByteArray& line) = 0;
    // The source has nothing more for now (the end of a receiver's burst).
    virtual void Flush() {}
    virtual void Opened() {}
    // Reads what the budget allows; called when the source has data.
    void ReadReady();
    // The source failed or went away: close it and try again later.
    void Lost(const QString& why);

private:
    void TryOpen();
    QTimer* Reconnect;
    QTimer* Resume;
    QElapsedTimer Window;
    qint64 WindowBytes = 0;
    QByteArray Partial;
    bool Skipping = false;
    bool Running = false;
    bool IsOpen = false;
};

// NMEA sentences from a FIFO or character device (nmea:<path>), a serial port
// (serial:<device>@<baud>) or TCP (nmea:socket://host:port), checked as the log
// filter checks them.
class TNmeaLiveFeed final : public TLiveFeed {
public:
    explicit TNmeaLiveFeed(const TPositionSourceSetting& source, QObject* parent = nullptr);
    ~TNmeaLiveFeed() override;

protected:
    bool OpenSource() override;
    void CloseSource() override;
    qint64 ReadSource(char* data, qint64 max) override;
    void SetReading(bool on) override;
    void Line(const QByteArray& line) override;
    void Flush() override;
    void Opened() override { Epoch.Reset(); }

private:
    TPositionSourceSetting Source;
    TNmeaEpoch Epoch;
    std::optional<QGeoPositionInfo> Latest; // the burst's newest fix
    int Fd = -1;
    QSocketNotifier* Notifier = nullptr;
    QIODevice* Device = nullptr; // serial port or socket
    bool Reading = true;
};

// gpsd's JSON protocol: ?WATCH={"enable":true,"json":true} once connected, then
// a fix for every TPV report with a 2D or 3D fix.
class TGpsdFeed final : public TLiveFeed {
public:
    explicit TGpsdFeed(const TPositionSourceSetting& source, QObject* parent = nullptr);
    ~TGpsdFeed() override;

protected:
    bool OpenSource() override;
    void CloseSource() override;
    qint64 ReadSource(char* data, qint64 max) override;
    void SetReading(bool on) override;
    void Line(const QByteArray& line) override;
    void Opened() override;

private:
    TPositionSourceSetting Source;
    QIODevice* Socket = nullptr;
    bool Reading = true;
};

// A gpsd TPV report as a fix: lat/lon (mode 2 or 3), altMSL or alt (mode 3),
// time, speed, track, climb, eph (else the larger of epx and epy) as the
// horizontal and epv as the vertical accuracy. Nothing for other reports.
std::optional<QGeoPositionInfo> GpsdReportFix(const QByteArray& json);

// A Qt Positioning plugin (geoclue2, the platform's default).
class TPluginFeed final : public TPositionFeed {
public:
    explicit TPluginFeed(const QString& plugin, QObject* parent = nullptr);
    void Start() override;
    void Stop() override;

private:
    QString Plugin;
    QGeoPositionInfoSource* Source = nullptr;
};
