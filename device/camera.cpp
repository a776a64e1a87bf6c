#include "device/camera.h"

#include "device/barcodedecoder.h"
#include "device/camerasource.h"
#include "device/framedecode.h"
#include "device/pictureloader.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QThreadPool>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

TCameraObject::TSourceFactory& SourceFactory() {
    static TCameraObject::TSourceFactory factory;
    return factory;
}

} // namespace

bool IsPhotoOfFolder(const QFileInfo& file, const QString& folder) {
    if (file.isSymLink() || !file.isFile())
        return false;
    const QString dir = QFileInfo(folder).canonicalFilePath();
    return !dir.isEmpty() && QFileInfo(file.canonicalFilePath()).absolutePath() == dir;
}

// Wrapped in a struct so that the header needs only a forward declaration of QVideoFrame.
struct TCameraObject::TNewest {
    QVideoFrame Frame;
};

void TCameraObject::SetSourceFactory(TSourceFactory factory) {
    SourceFactory() = std::move(factory);
}

TCameraObject::TCameraObject(std::unique_ptr<TCameraSource> source, QObject* parent)
    : QObject(parent), FCamera(std::move(source)), Pool_(std::make_unique<QThreadPool>()),
      Newest_(std::make_unique<TNewest>()) {
    // With a single thread tryStart succeeds only while no decode is running, which keeps decoding
    // to one frame at a time.
    Pool_->setMaxThreadCount(1);
    ATimer = new QTimer(this);
    ATimer->setInterval(200);
    connect(ATimer, &QTimer::timeout, this, &TCameraObject::CameraAppTimer);
    WindowsProcess = new QProcess(this);
    Sink_ = new QVideoSink(this);
    // Frames arrive on the thread of the source; the handler is thread-safe.
    connect(Sink_, &QVideoSink::videoFrameChanged, this, &TCameraObject::SampleBufferReady, Qt::DirectConnection);
    if (FCamera)
        FCamera->SetSink(Sink_);
}

// The order matters: the source goes first so that no frame can start another task, then the pool
// is drained, because its tasks use this object's members.
TCameraObject::~TCameraObject() {
    StopCamera(false, 0);
    FCamera.reset(); // no frame arrives after this
    Pool_->waitForDone();
    ATimer->stop();
    if (WindowsProcess->state() != QProcess::NotRunning) {
        WindowsProcess->terminate();
        // False after two seconds means the program ignored the polite request, so it is killed.
        if (!WindowsProcess->waitForFinished(2000))
            WindowsProcess->kill();
        WindowsProcess->waitForFinished(1000);
    }
}

// Null when no preview was set or its widget has been destroyed, since QPointer clears itself;
// callers have to check.
ICameraPreview* TCameraObject::Preview() const {
    return dynamic_cast<ICameraPreview*>(CameraPreview.data());
}

// A factory that is set takes precedence over the environment. If no source comes out, FCamera
// stays null and the next call tries again. A control without the preview interface leaves the
// earlier preview in place.
void TCameraObject::SetCamera(QObject* previewControl) {
    if (!FCamera) {
        FCamera = SourceFactory() ? SourceFactory()() : CreateCameraSource();
        if (FCamera)
            FCamera->SetSink(Sink_);
    }
    if (dynamic_cast<ICameraPreview*>(previewControl))
        CameraPreview = previewControl;
}

void TCameraObject::SetFormat(int resolution) {
    if (FCamera)
        FCamera->SetPhotoQuality(resolution > 1024);
}

void TCameraObject::SetCameraProperties() {
    if (!FCamera)
        return;
    FCamera->SetContinuousFocus();
    // Kept here for SwitchTorch, which does nothing until this has found a torch.
    TorchAvailable = FCamera->HasTorch();
}

void TCameraObject::StartCamera(bool barcodeScan, quint8 cameraSound) {
    {
        QMutexLocker l(&Lock_);
        CameraResult.clear();
        Newest_->Frame = QVideoFrame(); // a photo is never taken from an earlier run's frame
        if (barcodeScan && !ABarcodeDecoder)
            ABarcodeDecoder = std::make_shared<TBarcodeDecoderObject>();
    }
    FCameraBitmap = QImage();
    if (FCamera) {
        ++Generation_;
        ResultFound_ = false;
        // Set before Start because the source may deliver from its own thread at once, and
        // SampleBufferReady discards frames while this is false.
        Running_ = true;
        if (!FCamera->Start())
            Running_ = false;
    }
    PlayMediaActionSound(cameraSound);
}

void TCameraObject::StopCamera(bool execAfterStopProc, quint8 cameraSound) {
    Running_ = false;
    ++Generation_;
    // Called without Lock_: stopping can wait for the source's thread, and that thread may itself
    // be waiting for Lock_ in SampleBufferReady.
    if (FCamera)
        FCamera->Stop();
    QString result;
    {
        QMutexLocker l(&Lock_);
        ABarcodeDecoder.reset(); // a decode still running keeps its own reference
        result = CameraResult;
    }
    PlayMediaActionSound(cameraSound);
    // Runs after the lock is released, so the callback may call Result or StartCamera, which take
    // the same non-recursive mutex.
    if (execAfterStopProc && AfterCameraStopProc)
        AfterCameraStopProc(result);
}

bool TCameraObject::IsScanning() const {
    QMutexLocker l(&Lock_);
    return Running_ && ABarcodeDecoder != nullptr;
}

bool TCameraObject::IsWatchingCameraApp() const {
    return ATimer->isActive();
}

QString TCameraObject::Result() const {
    QMutexLocker l(&Lock_);
    return CameraResult;
}

void TCameraObject::SetCameraAppTimerInterval(int ms) {
    ATimer->setInterval(ms);
}

bool TCameraObject::StartCameraApp() {
    CameraAppStartTime = Clock();
    // Refusals count for one run only; a picture still too large is reported again in the next.
    Refused_.clear();
    {
        QMutexLocker l(&Lock_);
        CameraResult.clear();
    }
    // Started before the process check, so a program that is still open also gets a fresh watch
    // period.
    ATimer->start();
    if (WindowsProcess->state() != QProcess::NotRunning)
        return true; // still open from the last photo
    // An argument list, never a shell: nothing in it is interpreted.
    QStringList args = QProcess::splitCommand(CameraApp);
    if (args.isEmpty()) {
        ATimer->stop();
        return false;
    }
    const QString program = args.takeFirst();
    WindowsProcess->start(program, args);
    if (!WindowsProcess->waitForStarted(5000)) {
        ATimer->stop();
        return false;
    }
    return true;
}

// Returns false only when the program was to be closed but had already ended. With
// StopCameraAppAfterTakePhoto off the program stays open and the result is true.
bool TCameraObject::StopCameraApp(bool execAfterStopProc, quint8 cameraSound) {
    ATimer->stop();
    bool result = true;
    if (StopCameraAppAfterTakePhoto) {
        result = WindowsProcess->state() != QProcess::NotRunning;
        if (result) {
            WindowsProcess->terminate();
            if (!WindowsProcess->waitForFinished(2000)) {
                WindowsProcess->kill();
                WindowsProcess->waitForFinished(1000);
            }
        }
    }
    PlayMediaActionSound(cameraSound);
    if (execAfterStopProc && AfterCameraStopProc)
        AfterCameraStopProc(Result());
    return result;
}

void TCameraObject::PlayMediaActionSound(quint8 soundNr) {
    Q_UNUSED(soundNr); // the program plays no sounds
}

void TCameraObject::SetFlashMode(quint8 flashModeNr) {
    if (!FCamera)
        return;
    // Modes 2 and 3 leave the torch alone, 4 and 5 leave the flash alone. A mode the device lacks
    // is skipped without notice.
    switch (flashModeNr) {
    case 2:
        if (FCamera->HasFlash())
            FCamera->SetFlash(TCameraSource::FlashAuto);
        break;
    case 3:
        if (FCamera->HasFlash())
            FCamera->SetFlash(TCameraSource::FlashOn);
        break;
    case 4:
        if (FCamera->HasTorch())
            FCamera->SetTorch(TCameraSource::TorchOn);
        break;
    case 5:
        if (FCamera->HasTorch())
            FCamera->SetTorch(TCameraSource::TorchAuto);
        break;
    default:
        if (FCamera->HasFlash())
            FCamera->SetFlash(TCameraSource::FlashOff);
        if (FCamera->HasTorch())
            FCamera->SetTorch(TCameraSource::TorchOff);
    }
}

void TCameraObject::SwitchTorch() {
    if (!TorchAvailable)
        return;
    // 1 has no case of its own and reaches the default branch, which turns off the flash as well
    // as the torch.
    SetFlashMode(TorchOn ? 1 : 4);
    TorchOn = !TorchOn;
}

void TCameraObject::TakeFoto() {
    if (!AfterTakeFotoProc || !FCamera)
        return;
    // The picture on the preview at this moment, not a newer frame that has not
    // been shown yet: the shutter takes what the technician sees.
    const QImage picture = FCameraBitmap;
    if (!picture.isNull())
        AfterTakeFotoProc(picture);
}

void TCameraObject::LoadFoto(const QString& fotoFile) {
    if (ICameraPreview* p = Preview())
        p->ShowCameraFile(fotoFile);
}

// ---------------------------------------------------------------- frames (any thread)

void TCameraObject::SampleBufferReady(const QVideoFrame& frame) {
    if (!Running_ || !frame.isValid())
        return;
    ++Received_;
    {
        QMutexLocker l(&Lock_);
        Newest_->Frame = frame;
    }
    // Only the frame that flips the flag posts a call. If three frames arrive before the
    // user-interface thread gets to it, one call runs and shows the third.
    if (!PreviewPending_.exchange(true))
        QMetaObject::invokeMethod(this, &TCameraObject::ShowNewestFrame, Qt::QueuedConnection);
    // Bit 0 marks a decode in progress. fetch_or returns the old value, so exactly one caller sees
    // it clear and goes on.
    if (GettingCameraData.fetch_or(1) & 1) {
        ++Dropped_; // one frame at a time: this one is not decoded
        return;
    }
    const quint64 generation = Generation_.load();
    // Handed over only to an idle decoder thread: a frame that arrives while the thread
    // is still winding down from the last decode is dropped like any frame during a
    // decode, instead of waiting in the pool's queue behind it. Every hand-over then goes
    // through the pool's wake-up (a pthread lock that ThreadSanitizer checks) rather than
    // its queue, whose futex lock is invisible to it.
    const bool started = Pool_->tryStart([this, frame, generation] {
        Scan(frame, generation);
        GettingCameraData.fetch_and(~1);
    });
    if (!started) {
        ++Dropped_;
        // The task will not run, so the mark is cleared here; otherwise every later frame would be
        // dropped.
        GettingCameraData.fetch_and(~1);
    }
}

// Copying the shared pointer keeps the decoder alive if StopCamera resets it during the decode.
// Without a decoder, as in a run that only shows the preview, the frame ends here.
void TCameraObject::Scan(const QVideoFrame& frame, quint64 generation) {
    std::shared_ptr<TBarcodeDecoderObject> decoder;
    {
        QMutexLocker l(&Lock_);
        decoder = ABarcodeDecoder;
    }
    if (!decoder || generation != Generation_.load())
        return;
    const int now = ++Concurrent_;
    int seen = MaxConcurrent_.load();
    // Raises the maximum without a lock: a failed exchange reloads seen, and the loop ends once
    // the stored value is at least now.
    while (now > seen && !MaxConcurrent_.compare_exchange_weak(seen, now)) {
    }
    const QString text = DecodeVideoFrame(*decoder, frame);
    --Concurrent_;
    ++Decoded_;
    // The first text wins; frames decoded before the camera is stopped do not replace it.
    if (text.isEmpty() || ResultFound_.exchange(true))
        return;
    {
        QMutexLocker l(&Lock_);
        CameraResult = text;
    }
    // Posted after the result is stored, because FinishScan leads to StopCamera, which reads it on
    // the user-interface thread.
    QMetaObject::invokeMethod(this, [this, generation] { FinishScan(generation); }, Qt::QueuedConnection);
}

void TCameraObject::FinishScan(quint64 generation) {
    if (generation != Generation_.load() || !Running_)
        return; // the camera was stopped or restarted meanwhile
    // SwitchTorch toggles, so calling it with the torch off would light it.
    if (TorchOn)
        SwitchTorch();
    StopCamera(true, 4);
}

void TCameraObject::ShowNewestFrame() {
    // Cleared before the newest frame is read. Cleared afterwards, a frame arriving in between
    // would post no call and stay unshown until the next one.
    PreviewPending_ = false;
    if (!Running_)
        return;
    QVideoFrame newest;
    {
        QMutexLocker l(&Lock_);
        newest = Newest_->Frame;
    }
    if (!newest.isValid())
        return;
    FCameraBitmap = newest.toImage();
    ++Shown_;
    if (ICameraPreview* p = Preview())
        p->ShowCameraFrame(FCameraBitmap);
    emit FrameShown();
}

// ---------------------------------------------------------------- camera program

void TCameraObject::CameraAppTimer() {
    if (CameraAppStartTime.msecsTo(Clock()) > CameraAppWatchMs) {
        StopCameraApp(false, 0); // no photo within the limit: no result, no callback
        return;
    }
    const QDir dir(CameraPath);
    if (CameraPath.isEmpty() || !dir.exists())
        return;
    // File times of some file systems run up to two seconds behind the clock.
    const QDateTime earliest = CameraAppStartTime.addSecs(-2);
    // Only regular files that lie in the folder itself: a symbolic link could make
    // a file from anywhere the photo (and have it deleted after).
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg"), QStringLiteral("*.jpeg")},
                                                  QDir::Files | QDir::NoSymLinks, QDir::Time | QDir::Reversed);
    for (const QFileInfo& fi : files) {
        if (!IsPhotoOfFolder(fi, CameraPath) || fi.size() <= 0 || fi.lastModified() < earliest ||
            Refused_.contains(fi.fileName()))
            continue;
        const TPictureLoad load = LoadPicture(fi.absoluteFilePath(), false);
        if (load.Status == TPictureLoad::TooLarge) {
            Refused_.insert(fi.fileName());
            emit PictureRefused(fi.absoluteFilePath(), load.FileSize);
            continue;
        }
        if (load.Status != TPictureLoad::Ok)
            continue; // unreadable or still being written: the next tick looks again
        {
            QMutexLocker l(&Lock_);
            CameraResult = fi.absoluteFilePath();
        }
        StopCameraApp(true, 0);
        return;
    }
}
