/*
 * Feeds pictures into a QVideoSink, either from a system camera through Qt Multimedia or from
 * files. The factory functions at the end turn a setting text into one of the two sources or null;
 * the caller then sets the sink, calls Start and later Stop. The system source passes its calls on
 * to QCamera and does nothing when no camera was found. The file source plays a video with
 * QMediaPlayer, or runs a feeder thread that pushes one picture per tick into the sink.
 */
#include "device/camerasource.h"
#include "common/settings.h"

#include "device/pictureloader.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

// ---------------------------------------------------------------- system camera

struct TSystemCameraSource::TImpl {
    QCameraDevice Device;
    std::unique_ptr<QCamera> Camera;
    // Declared last, so it is destroyed first, while the camera it refers to still exists.
    QMediaCaptureSession Session;
};

TSystemCameraSource::TSystemCameraSource(QObject* parent) : TCameraSource(parent), D(std::make_unique<TImpl>()) {
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    for (const QCameraDevice& dev : inputs) {
        if (dev.position() == QCameraDevice::BackFace) {
            D->Device = dev;
            break;
        }
    }
    // No back camera: the first device is taken. With no device at all, Camera stays null and
    // IsAvailable reports false.
    if (D->Device.isNull() && !inputs.isEmpty())
        D->Device = inputs.first();
    if (!D->Device.isNull()) {
        D->Camera = std::make_unique<QCamera>(D->Device);
        D->Session.setCamera(D->Camera.get());
    }
}

TSystemCameraSource::~TSystemCameraSource() {
    Stop();
}

bool TSystemCameraSource::IsAvailable() const {
    return D->Camera != nullptr;
}

void TSystemCameraSource::SetSink(QVideoSink* sink) {
    D->Session.setVideoSink(sink);
}

bool TSystemCameraSource::Start() {
    if (!D->Camera)
        return false;
    D->Camera->start();
    return true;
}

void TSystemCameraSource::Stop() {
    if (D->Camera)
        D->Camera->stop();
}

bool TSystemCameraSource::IsActive() const {
    return D->Camera && D->Camera->isActive();
}

// Takes the format with the most pixels; outside photo quality, formats wider than 1280 are left
// out. Offered 1920x1080, 1280x720 and 640x480, photo quality gets the first and the other case
// the second. When nothing fits, the camera keeps its current format.
void TSystemCameraSource::SetPhotoQuality(bool photo) {
    if (!D->Camera)
        return;
    QCameraFormat best;
    for (const QCameraFormat& f : D->Device.videoFormats()) {
        const QSize s = f.resolution();
        if (!photo && s.width() > 1280)
            continue;
        if (best.isNull() || s.width() * s.height() > best.resolution().width() * best.resolution().height())
            best = f;
    }
    if (!best.isNull())
        D->Camera->setCameraFormat(best);
}

void TSystemCameraSource::SetContinuousFocus() {
    if (D->Camera && D->Camera->isFocusModeSupported(QCamera::FocusModeAuto))
        D->Camera->setFocusMode(QCamera::FocusModeAuto);
}

bool TSystemCameraSource::HasTorch() const {
    return D->Camera && D->Camera->isTorchModeSupported(QCamera::TorchOn);
}

bool TSystemCameraSource::HasFlash() const {
    return D->Camera && D->Camera->isFlashModeSupported(QCamera::FlashOn);
}

// A mode the device does not support leaves the lamp as it was, so Torch() can differ from the
// mode asked for here.
void TSystemCameraSource::SetTorch(TTorch mode) {
    if (!D->Camera)
        return;
    const QCamera::TorchMode m =
        mode == TorchOn ? QCamera::TorchOn : (mode == TorchAuto ? QCamera::TorchAuto : QCamera::TorchOff);
    if (D->Camera->isTorchModeSupported(m))
        D->Camera->setTorchMode(m);
}

void TSystemCameraSource::SetFlash(TFlash mode) {
    if (!D->Camera)
        return;
    const QCamera::FlashMode m =
        mode == FlashOn ? QCamera::FlashOn : (mode == FlashAuto ? QCamera::FlashAuto : QCamera::FlashOff);
    if (D->Camera->isFlashModeSupported(m))
        D->Camera->setFlashMode(m);
}

TCameraSource::TTorch TSystemCameraSource::Torch() const {
    if (!D->Camera)
        return TorchOff;
    switch (D->Camera->torchMode()) {
    case QCamera::TorchOn:
        return TorchOn;
    case QCamera::TorchAuto:
        return TorchAuto;
    default:
        return TorchOff;
    }
}

// ---------------------------------------------------------------- file source

namespace {

// Judged by the suffix alone, in lower case: "A.JPG" counts when Qt's image formats include jpg.
// The content is first looked at when the picture is loaded.
bool IsPictureFile(const QFileInfo& fi) {
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    return fi.isFile() && formats.contains(fi.suffix().toLower().toLatin1());
}

} // namespace

// Pictures of a folder are read while they are shown, on the feeder thread, one
// at a time: a folder of thousands of frames or of very large pictures never sits
// in memory at once. Decoded pictures are kept for the next loop only as long as
// all kept ones together stay below the cache limit; the others are read anew.

struct TFileFrameSource::TImpl {
    QString Path;
    double Fps = 30.0;
    QVideoSink* Sink = nullptr;
    QStringList Files;              // the pictures, in name order
    // Keyed by the index in Files, which stays valid across restarts because a filled list is not
    // built again.
    QHash<qsizetype, QImage> Cache; // feeder thread only
    qint64 CacheBytes = 0;
    qint64 CacheLimit = qint64(64) * 1024 * 1024;
    std::unique_ptr<QMediaPlayer> Player;
    std::thread Feeder;
    std::mutex Lock;
    std::condition_variable Wake;
    bool Stopping = false;
    std::atomic<qint64> Delivered{0};

    // The picture of file i; null when it cannot be read or is too large.
    QImage Picture(qsizetype i) {
        if (const auto it = Cache.constFind(i); it != Cache.constEnd())
            return *it;
        const TPictureLoad load = LoadPicture(Files.at(i), true);
        if (load.Status != TPictureLoad::Ok)
            return QImage();
        const QImage img = load.Image.convertToFormat(QImage::Format_RGB32);
        // Nothing is evicted. A 1920x1080 picture takes 8,294,400 bytes at four bytes a pixel, so
        // the default limit of 67,108,864 holds eight; a ninth is loaded anew in every loop.
        if (CacheBytes + img.sizeInBytes() <= CacheLimit) {
            Cache.insert(i, img);
            CacheBytes += img.sizeInBytes();
        }
        return img;
    }

    // One new frame per tick (a sink ignores a frame equal to the one it holds).
    void Feed() {
        using Clock = std::chrono::steady_clock;
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / Fps));
        auto next = Clock::now();
        // Files must not be empty, or the remainder divides by zero; Start sees to that. A single
        // picture repeats, as (0 + 1) % 1 is 0.
        for (qsizetype i = 0;; i = (i + 1) % Files.size()) {
            {
                std::unique_lock<std::mutex> l(Lock);
                // True means Stop was called, which ends the wait before the tick is due; a
                // timeout gives false and the next picture follows.
                if (Wake.wait_until(l, next, [this] { return Stopping; }))
                    return;
            }
            next += period;
            const QImage pic = Picture(i);
            if (pic.isNull())
                continue; // unreadable: the next picture's turn
            QVideoFrame frame(QVideoFrameFormat(pic.size(), QVideoFrameFormat::pixelFormatFromImageFormat(pic.format())));
            if (!frame.map(QVideoFrame::WriteOnly))
                continue;
            // The two row lengths may differ through padding, so rows are copied one by one with
            // the shorter length, which stays inside both buffers.
            const int rowBytes = std::min<int>(frame.bytesPerLine(0), int(pic.bytesPerLine()));
            for (int y = 0; y < pic.height(); ++y)
                std::memcpy(frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0), pic.constScanLine(y), size_t(rowBytes));
            frame.unmap();
            Delivered.fetch_add(1);
            // Directly connected listeners run inside this call, on the feeder thread. At 30
            // frames per second a tick due at 0 ms sets next to 33; if the call returns at 100,
            // later than 66, the schedule restarts at 100 instead of sending the missed frames
            // back to back.
            Sink->setVideoFrame(frame);
            // A slow consumer does not make the source catch up in a burst.
            if (Clock::now() > next + period)
                next = Clock::now();
        }
    }
};

TFileFrameSource::TFileFrameSource(const QString& path, double fps, QObject* parent)
    : TCameraSource(parent), D(std::make_unique<TImpl>()) {
    D->Path = path;
    D->Fps = fps > 0 ? fps : 30.0;
}

TFileFrameSource::~TFileFrameSource() {
    Stop();
}

void TFileFrameSource::SetSink(QVideoSink* sink) {
    D->Sink = sink;
}

bool TFileFrameSource::Start() {
    Stop();
    if (!D->Sink)
        return false;
    const QFileInfo fi(D->Path);
    if (fi.isFile() && !IsPictureFile(fi)) {
        // A video: played by the media backend at its own rate, looped.
        D->Player = std::make_unique<QMediaPlayer>();
        D->Player->setVideoSink(D->Sink);
        D->Player->setLoops(QMediaPlayer::Infinite);
        D->Player->setSource(QUrl::fromLocalFile(fi.absoluteFilePath()));
        D->Player->play();
        return true;
    }
    // Listed once and kept, so pictures added to the folder later are not seen. Name order
    // compares characters: "10.png" comes before "2.png".
    if (D->Files.isEmpty()) {
        // Only the names here: the pictures are read while they are shown.
        QFileInfoList files;
        if (fi.isDir())
            files = QDir(D->Path).entryInfoList(QDir::Files, QDir::Name);
        else
            files.append(fi);
        for (const QFileInfo& f : files) {
            if (IsPictureFile(f))
                D->Files.append(f.absoluteFilePath());
        }
    }
    if (D->Files.isEmpty())
        return false;
    D->Stopping = false;
    // The thread holds a bare pointer to the data, so it has to be joined before D is destroyed;
    // the destructor does this through Stop.
    D->Feeder = std::thread([d = D.get()] { d->Feed(); });
    return true;
}

void TFileFrameSource::Stop() {
    if (D->Feeder.joinable()) {
        {
            // Set under the lock, so that the change cannot fall between the feeder's check and
            // its going to sleep and be missed.
            std::lock_guard<std::mutex> l(D->Lock);
            D->Stopping = true;
        }
        D->Wake.notify_all();
        // Waits for a picture being loaded and for the sink's direct listeners, so Stop must not
        // be called from such a listener: a thread cannot join itself.
        D->Feeder.join();
    }
    if (D->Player) {
        D->Player->stop();
        D->Player.reset();
    }
}

bool TFileFrameSource::IsActive() const {
    return D->Feeder.joinable() || (D->Player && D->Player->playbackState() == QMediaPlayer::PlayingState);
}

void TFileFrameSource::SetCacheLimit(qint64 bytes) {
    D->CacheLimit = bytes;
}

qint64 TFileFrameSource::FramesDelivered() const {
    return D->Delivered.load();
}

int TFileFrameSource::PictureCount() const {
    return int(D->Files.size());
}

// ---------------------------------------------------------------- factory

std::unique_ptr<TCameraSource> CreateCameraSource(const QString& setting) {
    if (setting.startsWith(QLatin1String("file:"))) {
        const QString path = setting.mid(5);
        // A folder without pictures passes here and fails later in Start.
        if (path.isEmpty() || !QFileInfo::exists(path))
            return nullptr;
        return std::make_unique<TFileFrameSource>(path);
    }
    // An unknown text gives no source rather than falling back to the system's camera.
    if (!setting.isEmpty())
        return nullptr;
    auto cam = std::make_unique<TSystemCameraSource>();
    if (!cam->IsAvailable())
        return nullptr;
    return cam;
}

std::unique_ptr<TCameraSource> CreateCameraSource() {
    return CreateCameraSource(TamberSetting("TAMBER_CAMERA_SOURCE"));
}
