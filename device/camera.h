#pragma once
// TCameraObject: the one camera of the screens. A live preview in an image
// widget of the current screen, single photos taken from the live picture,
// barcode scanning of the live picture, and as an alternative an external camera
// program whose new photo is picked up from a folder.
//
// Frame path: the source (device/camerasource.h) delivers frames into a
// QVideoSink on any thread. Every frame becomes the newest preview picture (one
// hand-over to the user-interface thread pending at a time, so the preview
// always shows the newest frame and never queues old ones). Decoding takes one
// frame at a time on a worker thread; frames arriving while one is decoded are
// dropped. The first text found stops the camera on the user-interface thread
// and the after-stop callback receives it.
//
// Camera program: TAMBER_CAMERA_APP is an argument list (program first, quoted
// as by a command line, started without a shell). While it runs a 200 ms timer
// watches CameraPath for a new JPEG for at most one minute.
//
// Every public operation runs on the user-interface thread.
#include "device/camerapreview.h"
#include "device/camerasource.h"
#include "common/settings.h"

#include <QDateTime>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

class QFileInfo;
class QProcess;
class QThreadPool;
class QVideoFrame;
class QVideoSink;
class TBarcodeDecoderObject;

// True when file is a regular file (no symbolic link) that lies in folder itself:
// only such a file of the camera program's folder can become a photo.
bool IsPhotoOfFolder(const QFileInfo& file, const QString& folder);

class TCameraObject : public QObject {
    Q_OBJECT
public:
    // source: null reads TAMBER_CAMERA_SOURCE (no camera when that gives none).
    explicit TCameraObject(std::unique_ptr<TCameraSource> source = nullptr, QObject* parent = nullptr);
    ~TCameraObject() override;

    // Makes the sources of cameras created afterwards (tests: a file source with
    // a lamp); an empty function restores TAMBER_CAMERA_SOURCE.
    using TSourceFactory = std::function<std::unique_ptr<TCameraSource>()>;
    static void SetSourceFactory(TSourceFactory factory);

    // Creates the capture source when missing; a preview control that
    // implements ICameraPreview becomes the preview.
    void SetCamera(QObject* previewControl);
    // Above 1024: photo quality, otherwise high quality.
    void SetFormat(int resolution);
    // Continuous auto-focus; HasTorch from the source.
    void SetCameraProperties();
    void StartCamera(bool barcodeScan, quint8 cameraSound);
    void StopCamera(bool execAfterStopProc, quint8 cameraSound);
    bool StartCameraApp();
    bool StopCameraApp(bool execAfterStopProc, quint8 cameraSound);
    void PlayMediaActionSound(quint8 soundNr);
    // 2 flash auto, 3 flash on, 4 torch on, 5 torch auto, otherwise flash and torch off.
    void SetFlashMode(quint8 flashModeNr);
    void SwitchTorch();
    void TakeFoto();
    void LoadFoto(const QString& fotoFile);

    bool HasTorch() const { return TorchAvailable; }
    bool TorchActive() const { return TorchOn; }
    bool HasCaptureSource() const { return FCamera != nullptr; }
    bool IsRunning() const { return Running_; }
    bool IsScanning() const;
    bool IsWatchingCameraApp() const;

    std::function<void(const QString&)> AfterCameraStopProc;
    std::function<void(const QImage&)> AfterTakeFotoProc;
    QString CameraPath; // folder of the camera program's photos, ends with "/"
    bool StopCameraAppAfterTakePhoto = true;

    // Injectable for tests: the clock, the watch's limit and tick, the program.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };
    int CameraAppWatchMs = 60000;
    void SetCameraAppTimerInterval(int ms);
    QString CameraApp = TamberSetting("TAMBER_CAMERA_APP");

    // Counters of the frame path (any thread).
    qint64 FramesReceived() const { return Received_.load(); }
    qint64 FramesDecoded() const { return Decoded_.load(); }
    qint64 FramesDropped() const { return Dropped_.load(); }
    qint64 FramesShown() const { return Shown_.load(); }
    // Largest number of frames decoded at the same moment (1 when the rule holds).
    int MaxConcurrentDecodes() const { return MaxConcurrent_.load(); }
    QString Result() const;

signals:
    // A picture of the camera folder was refused because of its size (w × h).
    void PictureRefused(const QString& fileName, const QSize& size);
    // A frame was handed to the preview (user-interface thread).
    void FrameShown();

private:
    void SampleBufferReady(const QVideoFrame& frame);
    void Scan(const QVideoFrame& frame, quint64 generation);
    void ShowNewestFrame();
    void CameraAppTimer();
    void FinishScan(quint64 generation);
    ICameraPreview* Preview() const;

    std::unique_ptr<TCameraSource> FCamera;
    std::shared_ptr<TBarcodeDecoderObject> ABarcodeDecoder; // guarded by Lock_
    QPointer<QObject> CameraPreview; // implements ICameraPreview
    QProcess* WindowsProcess = nullptr;
    QTimer* ATimer = nullptr;
    QDateTime CameraAppStartTime;
    std::atomic_int GettingCameraData{0};
    QImage FCameraBitmap;
    QString CameraResult; // guarded by Lock_
    bool TorchAvailable = false;
    bool TorchOn = false;

    QVideoSink* Sink_ = nullptr;
    std::unique_ptr<QThreadPool> Pool_;
    mutable QMutex Lock_;
    struct TNewest;
    std::unique_ptr<TNewest> Newest_; // the newest frame; guarded by Lock_
    std::atomic_bool PreviewPending_{false};
    std::atomic<quint64> Generation_{0}; // a new number per start; stale work is ignored
    std::atomic_bool ResultFound_{false};
    std::atomic_bool Running_{false};
    QSet<QString> Refused_;
    std::atomic<qint64> Received_{0}, Decoded_{0}, Dropped_{0}, Shown_{0};
    std::atomic_int Concurrent_{0}, MaxConcurrent_{0};
};
