#pragma once
// Where camera frames come from. A source delivers frames into a QVideoSink; the
// camera object listens on that sink and does not care which source fills it.
//
//   TSystemCameraSource  a camera of the system (QCamera in a QMediaCaptureSession)
//   TFileFrameSource     the pictures of a folder (or one picture) at a fixed frame
//                        rate, or a video file played in a loop; for machines
//                        without a camera, the tests and the demo
//
// CreateCameraSource reads the setting TAMBER_CAMERA_SOURCE: empty = the system's
// cameras (the back camera, else the first), "file:<video or folder>" = the file
// source. All operations run on the user-interface thread; frames may reach the
// sink on any thread.
#include <QImage>
#include <QObject>
#include <QString>
#include <memory>

class QVideoSink;

class TCameraSource : public QObject {
    Q_OBJECT
public:
    enum TFlash { FlashOff, FlashOn, FlashAuto };
    enum TTorch { TorchOff, TorchOn, TorchAuto };

    explicit TCameraSource(QObject* parent = nullptr) : QObject(parent) {}
    // The sink the frames go to (not owned); set before Start.
    virtual void SetSink(QVideoSink* sink) = 0;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    // Photo quality: the largest frames the source offers; otherwise frames of
    // about 1280 pixels width (enough for decoding, cheap to convert).
    virtual void SetPhotoQuality(bool photo) { Q_UNUSED(photo); }
    virtual void SetContinuousFocus() {}
    virtual bool HasTorch() const { return false; }
    virtual bool HasFlash() const { return false; }
    virtual void SetTorch(TTorch) {}
    virtual void SetFlash(TFlash) {}
    virtual TTorch Torch() const { return TorchOff; }
};

class TSystemCameraSource : public TCameraSource {
    Q_OBJECT
public:
    // False from IsAvailable when the system has no camera.
    explicit TSystemCameraSource(QObject* parent = nullptr);
    ~TSystemCameraSource() override;
    bool IsAvailable() const;
    void SetSink(QVideoSink* sink) override;
    bool Start() override;
    void Stop() override;
    bool IsActive() const override;
    void SetPhotoQuality(bool photo) override;
    void SetContinuousFocus() override;
    bool HasTorch() const override;
    bool HasFlash() const override;
    void SetTorch(TTorch mode) override;
    void SetFlash(TFlash mode) override;
    TTorch Torch() const override;

private:
    struct TImpl;
    std::unique_ptr<TImpl> D;
};

class TFileFrameSource : public TCameraSource {
    Q_OBJECT
public:
    // path: a folder of pictures (played in name order, looped), one picture or a
    // video file. fps: frames per second of a folder or picture.
    explicit TFileFrameSource(const QString& path, double fps = 30.0, QObject* parent = nullptr);
    ~TFileFrameSource() override;
    void SetSink(QVideoSink* sink) override;
    bool Start() override;
    void Stop() override;
    bool IsActive() const override;
    // A simulated lamp, for tests of the torch buttons (off by default).
    void SetHasTorch(bool has) { HasTorch_ = has; }
    bool HasTorch() const override { return HasTorch_; }
    void SetTorch(TTorch mode) override { Torch_ = mode; }
    TTorch Torch() const override { return Torch_; }
    // Bytes of decoded pictures kept for the next loop (64 MB by default); set
    // before Start.
    void SetCacheLimit(qint64 bytes);
    // Frames delivered since construction.
    qint64 FramesDelivered() const;
    // Pictures of a folder source (after Start); they are read while shown.
    int PictureCount() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> D;
    bool HasTorch_ = false;
    TTorch Torch_ = TorchOff;
};

// The source named by TAMBER_CAMERA_SOURCE (see above); null when the setting
// names no usable source or the system has no camera.
std::unique_ptr<TCameraSource> CreateCameraSource();
// The same for a given setting text.
std::unique_ptr<TCameraSource> CreateCameraSource(const QString& setting);
