// The camera object over the file frame source: the frame path (one frame at a
// time, the preview shows the newest), scanning, photos, torch, the quality
// switch and the watch of the camera program's folder.
#include "device/camera.h"
#include "device/camerasource.h"
#include "device/pictureloader.h"
#include "support/barcodepictures.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

// Stands in for the preview on screen: it counts the frames and keeps the newest frame and the
// last file name, so a test can read afterwards what the camera object handed over.
struct TFakePreview : public QObject, public ICameraPreview {
    int Frames = 0;
    QImage Last;
    QString File;
    void ShowCameraFrame(const QImage& frame) override {
        ++Frames;
        Last = frame;
    }
    void ShowCameraFile(const QString& fileName) override { File = fileName; }
};

// A file source that records the quality asked for.
struct TRecordingSource : public TFileFrameSource {
    using TFileFrameSource::TFileFrameSource;
    // -1 means that SetPhotoQuality has not been called, so the first check for 0 also proves that
    // the call took place.
    int Photo = -1;
    void SetPhotoQuality(bool photo) override { Photo = photo ? 1 : 0; }
};

// A source the test feeds frame by frame.
struct TManualSource : public TCameraSource {
    QVideoSink* Sink = nullptr;
    bool Active = false;
    void SetSink(QVideoSink* sink) override { Sink = sink; }
    bool Start() override { return Active = true; }
    void Stop() override { Active = false; }
    bool IsActive() const override { return Active; }
    void Push(const QImage& picture) {
        const QImage img = picture.convertToFormat(QImage::Format_RGB32);
        QVideoFrame frame(QVideoFrameFormat(img.size(), QVideoFrameFormat::Format_BGRX8888));
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        for (int y = 0; y < img.height(); ++y)
            memcpy(frame.bits(0) + y * frame.bytesPerLine(0), img.constScanLine(y), size_t(img.width()) * 4);
        frame.unmap();
        Sink->setVideoFrame(frame);
    }
};

QImage Filled(QSize size, Qt::GlobalColor color) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    return img;
}

// A failing QVERIFY marks the running test as failed but leaves only this helper; the calling test
// runs on.
void SavePictures(const QString& dir, const QList<QImage>& pictures) {
    // The number is padded to three digits (frame000.png, frame001.png), so sorting by name gives
    // the order of the list.
    for (int i = 0; i < pictures.size(); ++i)
        QVERIFY(pictures.at(i).save(QDir(dir).filePath(QString("frame%1.png").arg(i, 3, 10, QChar('0')))));
}

// A small JPEG whose header claims width × height.
QByteArray JpegClaiming(int width, int height) {
    QImage img(16, 16, QImage::Format_RGB32);
    img.fill(Qt::red);
    QByteArray bytes;
    {
        // The buffer lives in its own scope, so it is closed before the bytes are changed by hand.
        QBuffer buf(&bytes);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "JPG");
    }
    // FF C0 opens the baseline frame header: two marker bytes, two length bytes and one precision
    // byte, then height and width, high byte first. That puts the height at offset 5 and the width
    // at offset 7. 20000 is 0x4E20 and becomes 4E 20. The image data stay those of 16 × 16 pixels,
    // so the file is tiny whatever size it claims.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    bytes[sof + 5] = char(height >> 8);
    bytes[sof + 6] = char(height & 0xFF);
    bytes[sof + 7] = char(width >> 8);
    bytes[sof + 8] = char(width & 0xFF);
    return bytes;
}

// Replaces an existing file. The QFile is closed when it leaves scope, so the content is written
// by the time the caller goes on.
void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A complete picture of 320 × 240. Tests cut it short to get damaged files, and pictureLoading
// relies on its 4:3 shape.
QByteArray ValidJpeg() {
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPG");
    return bytes;
}

} // namespace

class CameraTest : public QObject {
    Q_OBJECT
private slots:
    // A source much faster than decoding: every frame reaches the preview hand-over,
    // decoding never runs twice at once, the frames in between are dropped, and
    // the preview ends on the newest frame.
    void oneFrameAtATime() {
        QTemporaryDir dir;
        QList<QImage> frames;
        // Noise holds no barcode, so the scan finds nothing and runs until the test stops it.
        for (int i = 0; i < 4; ++i)
            frames.append(NoisePicture(QSize(640, 360), quint32(i)));
        SavePictures(dir.path(), frames);
        auto* source = new TFileFrameSource(dir.path(), 400);
        TCameraObject camera{std::unique_ptr<TCameraSource>(source)};
        TFakePreview preview;
        camera.SetCamera(&preview);
        QString result = "unset";
        camera.AfterCameraStopProc = [&](const QString& r) { result = r; };
        camera.StartCamera(true, 3);
        // Both counts are needed: the drops show that the source outruns the decoder, and the
        // second decode shows that decoding starts again after frames were dropped.
        QTRY_VERIFY_WITH_TIMEOUT(camera.FramesDecoded() >= 2 && camera.FramesDropped() > 10, 10000);
        camera.StopCamera(false, 0);
        QCOMPARE(camera.MaxConcurrentDecodes(), 1);
        // Not an equality, because a frame that was received need not have been decoded or dropped
        // yet when the camera stops.
        QVERIFY(camera.FramesDecoded() + camera.FramesDropped() <= camera.FramesReceived());
        QVERIFY(preview.Frames > camera.FramesDecoded()); // the preview is not held back by decoding
        QCOMPARE(preview.Last.size(), QSize(640, 360));
        QCOMPARE(result, QString("unset")); // no code, no stop
        // Read after the stop. A source still running at this speed would deliver more frames
        // during the wait, and the count would change.
        const qint64 delivered = source->FramesDelivered();
        QTest::qWait(100);
        QCOMPARE(source->FramesDelivered(), delivered); // stopped means stopped
    }

    void scanStopsWithText() {
        QTemporaryDir dir;
        // The barcode comes third, so the scan has to get past two pictures without a code before
        // it can report one.
        SavePictures(dir.path(), {NoisePicture(QSize(320, 240), 1), NoisePicture(QSize(320, 240), 2),
                                  BarcodePicture("EAN-13", "4006381333931", 3, QSize(640, 480))});
        TCameraObject camera{std::make_unique<TFileFrameSource>(dir.path(), 60)};
        // Scanning has to work without a preview too.
        camera.SetCamera(nullptr);
        QStringList results;
        camera.AfterCameraStopProc = [&](const QString& r) { results.append(r); };
        camera.StartCamera(true, 3);
        QVERIFY(camera.IsScanning());
        QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 10000);
        QCOMPARE(results.first(), QString("4006381333931"));
        QVERIFY(!camera.IsRunning());
        // A second report from a frame still under way would arrive during this wait.
        QTest::qWait(200);
        QCOMPARE(results.size(), 1); // one result, one stop
    }

    void photoFromLivePicture() {
        QTemporaryDir dir;
        SavePictures(dir.path(), {BarcodePicture("QR Code", "PHOTO", 4, QSize(800, 600))});
        TCameraObject camera{std::make_unique<TFileFrameSource>(dir.path(), 30)};
        TFakePreview preview;
        camera.SetCamera(&preview);
        QImage taken;
        camera.AfterTakeFotoProc = [&](const QImage& img) { taken = img; };
        camera.TakeFoto(); // no frame yet: nothing
        QVERIFY(taken.isNull());
        // With scanning off, the QR code in the picture does not end the run, and the live picture
        // stays available for the photo.
        camera.StartCamera(false, 3);
        QTRY_VERIFY(preview.Frames > 0);
        // The callback runs inside TakeFoto, so the picture can be checked on the next line
        // without waiting.
        camera.TakeFoto();
        QCOMPARE(taken.size(), QSize(800, 600));
        camera.StopCamera(false, 0);
        // The preview gets the name exactly as given; the test needs no such file.
        camera.LoadFoto("/some/photo.jpg");
        QCOMPARE(preview.File, QString("/some/photo.jpg"));
    }

    // The shutter takes the picture on the preview, not a newer frame that has
    // arrived but is not shown yet.
    void shutterTakesShownPicture() {
        auto* source = new TManualSource;
        TCameraObject camera{std::unique_ptr<TCameraSource>(source)};
        TFakePreview preview;
        camera.SetCamera(&preview);
        QImage taken;
        camera.AfterTakeFotoProc = [&](const QImage& img) { taken = img; };
        camera.StartCamera(false, 3);
        source->Push(Filled(QSize(64, 48), Qt::red));
        QTRY_COMPARE(preview.Frames, 1);
        source->Push(Filled(QSize(64, 48), Qt::blue)); // its hand-over to the preview is still queued
        camera.TakeFoto();
        QCOMPARE(taken.pixelColor(10, 10), QColor(Qt::red));
        QTRY_COMPARE(preview.Frames, 2);
        camera.TakeFoto();
        QCOMPARE(taken.pixelColor(10, 10), QColor(Qt::blue));
    }

    // The file source reads each picture when it is shown: a picture replaced
    // after the start is shown as it is now, and a folder is only listed at the start.
    void fileSourceReadsWhileShown() {
        QTemporaryDir dir;
        SavePictures(dir.path(), {Filled(QSize(40, 30), Qt::red), Filled(QSize(40, 30), Qt::green)});
        QVERIFY(QFile::copy(QDir(dir.path()).filePath("frame000.png"), dir.filePath("zz-broken.png")));
        QVERIFY(QFile::resize(dir.filePath("zz-broken.png"), 20)); // cut short: passed over
        auto* source = new TFileFrameSource(dir.path(), 100);
        source->SetCacheLimit(0);
        TCameraObject camera{std::unique_ptr<TCameraSource>(source)};
        TFakePreview preview;
        camera.SetCamera(&preview);
        camera.StartCamera(false, 0);
        QCOMPARE(source->PictureCount(), 3);
        QTRY_VERIFY(preview.Frames > 2);
        QVERIFY(Filled(QSize(64, 64), Qt::blue).save(QDir(dir.path()).filePath("frame001.png")));
        QTRY_COMPARE(preview.Last.size(), QSize(64, 64));
        QCOMPARE(preview.Last.pixelColor(5, 5), QColor(Qt::blue));
        camera.StopCamera(false, 0);
    }

    void torch() {
        QTemporaryDir dir;
        SavePictures(dir.path(), {NoisePicture(QSize(64, 64), 1)});
        auto* lamp = new TFileFrameSource(dir.path());
        lamp->SetHasTorch(true);
        TCameraObject withTorch{std::unique_ptr<TCameraSource>(lamp)};
        withTorch.SetCamera(nullptr);
        QVERIFY(!withTorch.HasTorch()); // known after SetCameraProperties
        withTorch.SetCameraProperties();
        QVERIFY(withTorch.HasTorch());
        withTorch.SwitchTorch();
        QVERIFY(withTorch.TorchActive());
        QCOMPARE(lamp->Torch(), TCameraSource::TorchOn);
        withTorch.SwitchTorch();
        QVERIFY(!withTorch.TorchActive());
        QCOMPARE(lamp->Torch(), TCameraSource::TorchOff);
        // Flash mode 5 reaches the source as TorchAuto, a third state beside the on and off of
        // SwitchTorch.
        withTorch.SetFlashMode(5);
        QCOMPARE(lamp->Torch(), TCameraSource::TorchAuto);

        // SetHasTorch is not called here, so the source reports no torch. SwitchTorch must then
        // leave the state off instead of flipping it.
        TCameraObject noTorch{std::make_unique<TFileFrameSource>(dir.path())};
        noTorch.SetCameraProperties();
        noTorch.SwitchTorch();
        QVERIFY(!noTorch.HasTorch());
        QVERIFY(!noTorch.TorchActive());
    }

    void formatQuality() {
        // The folder need not exist, as the camera is never started; only the quality request is
        // recorded.
        auto* src = new TRecordingSource(QStringLiteral("/nonexistent"));
        TCameraObject camera{std::unique_ptr<TCameraSource>(src)};
        // The limit lies directly above 1024: 1024 still asks for the lower quality (0), 1025 asks
        // for photo quality (1).
        camera.SetFormat(1024);
        QCOMPARE(src->Photo, 0);
        camera.SetFormat(1025);
        QCOMPARE(src->Photo, 1);
    }

    void withoutCamera() {
        TCameraObject camera{nullptr};
        // No source for this setting: every operation is harmless.
        QVERIFY(!CreateCameraSource(QStringLiteral("file:/nonexistent/folder")));
        camera.SetFormat(2000);
        camera.SetCameraProperties();
        bool taken = false;
        camera.AfterTakeFotoProc = [&](const QImage&) { taken = true; };
        camera.StartCamera(true, 3);
        camera.TakeFoto();
        QVERIFY(!taken);
        // The word "unset" tells a callback with an empty text from no callback at all.
        // StopCamera(true, 0) reports the empty text, while StopCamera(false, 0) in
        // oneFrameAtATime leaves the variable alone.
        QString result = "unset";
        camera.AfterCameraStopProc = [&](const QString& r) { result = r; };
        camera.StopCamera(true, 0);
        QCOMPARE(result, QString());
    }

    // The camera program's folder: empty, older, undecodable, cut-short and
    // too-large files are passed over; the first readable new JPEG ends the watch,
    // even when it appears only later.
    void cameraAppWatch() {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/";
        // A perfectly readable picture, so nothing but its age of one hour can keep it from being
        // taken.
        WriteFile(folder + "old.jpg", ValidJpeg());
        // setFileTime works only on an open file, hence the handle.
        QFile old(folder + "old.jpg");
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        old.close();

        TCameraObject camera{nullptr};
        camera.CameraPath = folder;
        // A program that outlasts the test, so the watch cannot end because the program has ended.
        camera.CameraApp = "sleep 30";
        camera.SetCameraAppTimerInterval(50);
        QSignalSpy refused(&camera, &TCameraObject::PictureRefused);
        QStringList results;
        camera.AfterCameraStopProc = [&](const QString& r) { results.append(r); };
        // The watch starts before the files below are written, which makes them new and leaves
        // their content as the only reason to pass them over.
        QVERIFY(camera.StartCameraApp());
        WriteFile(folder + "empty.jpg", QByteArray());
        WriteFile(folder + "text.jpg", "this is not a picture");
        const QByteArray jpeg = ValidJpeg();
        // The header is intact and the rest is missing, like a photo that is still being written.
        WriteFile(folder + "half.jpg", jpeg.left(jpeg.size() / 2));
        WriteFile(folder + "huge.jpg", JpegClaiming(20000, 20000));
        // About eight ticks of 50 ms, so each unusable file is met several times.
        QTest::qWait(400);
        QVERIFY(results.isEmpty());
        QVERIFY(camera.IsWatchingCameraApp());
        // Only the file with the huge claimed size is reported; the empty, undecodable and
        // cut-short ones are passed over without a signal.
        QCOMPARE(refused.size(), 1); // once, not at every tick
        QCOMPARE(refused.first().at(1).toSize(), QSize(20000, 20000));

        WriteFile(folder + "photo.jpg", jpeg);
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), QDir(folder).absoluteFilePath("photo.jpg"));
        QVERIFY(!camera.IsWatchingCameraApp());
    }

    // Only regular files inside the camera program's folder count: a symbolic
    // link (to a file outside or inside) is never the photo.
    void cameraAppFolderOwnFilesOnly() {
        QTemporaryDir dir, outside;
        const QString folder = dir.path() + "/";
        TCameraObject camera{nullptr};
        camera.CameraPath = folder;
        camera.CameraApp = "sleep 30";
        camera.SetCameraAppTimerInterval(50);
        QStringList results;
        camera.AfterCameraStopProc = [&](const QString& r) { results.append(r); };
        QVERIFY(camera.StartCameraApp());
        WriteFile(outside.filePath("secret.jpg"), ValidJpeg());
        QVERIFY(QFile::link(outside.filePath("secret.jpg"), folder + "link.jpg"));
        QTest::qWait(300);
        QVERIFY(results.isEmpty());
        QVERIFY(!IsPhotoOfFolder(QFileInfo(folder + "link.jpg"), folder));
        QVERIFY(!IsPhotoOfFolder(QFileInfo(outside.filePath("secret.jpg")), folder));
        WriteFile(folder + "photo.jpg", ValidJpeg());
        QTRY_COMPARE(results.size(), 1);
        QCOMPARE(results.first(), QDir(folder).absoluteFilePath("photo.jpg"));
        QVERIFY(IsPhotoOfFolder(QFileInfo(results.first()), folder));
    }

    void cameraAppNothingWithinLimit() {
        QTemporaryDir dir;
        TCameraObject camera{nullptr};
        camera.CameraPath = dir.path() + "/";
        camera.CameraApp = "sleep 30";
        camera.SetCameraAppTimerInterval(20);
        // 300 ms at 20 ms a tick allows about fifteen looks into the empty folder before the watch
        // gives up.
        camera.CameraAppWatchMs = 300;
        bool called = false;
        camera.AfterCameraStopProc = [&](const QString&) { called = true; };
        QVERIFY(camera.StartCameraApp());
        QTRY_VERIFY(!camera.IsWatchingCameraApp());
        // Running out of time ends the watch silently: the stop callback is not called, not even
        // with an empty text.
        QVERIFY(!called);
    }

    // The program setting is an argument list: quotes group, nothing else is
    // interpreted (no shell ever sees it).
    void cameraAppArgumentsAreAList() {
        QTemporaryDir dir;
        // A shell would split at ";" and run the substitution; touch gets one name.
        const QString marker = dir.filePath("made; touch injected $(echo sub) *");
        TCameraObject camera{nullptr};
        camera.CameraPath = dir.path() + "/";
        camera.CameraApp = QString("touch \"%1\"").arg(marker);
        QVERIFY(camera.StartCameraApp());
        QTRY_VERIFY(QFileInfo::exists(marker));
        // Exactly one file shows that the quoted name stayed whole; split at its blanks it would
        // have left several.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
        camera.StopCameraApp(false, 0);

        // A program that cannot be started and an empty setting both return false, and no watch
        // may be left running.
        TCameraObject missing{nullptr};
        missing.CameraApp = "/nonexistent/camera-program";
        QVERIFY(!missing.StartCameraApp());
        QVERIFY(!missing.IsWatchingCameraApp());
        missing.CameraApp.clear();
        QVERIFY(!missing.StartCameraApp());
    }

    void pictureLoading() {
        QTemporaryDir dir;
        WriteFile(dir.filePath("huge.jpg"), JpegClaiming(20000, 20000));
        // The size is judged by what the header claims; the file holds far too little data for
        // such a picture.
        QCOMPARE(LoadPicture(dir.filePath("huge.jpg")).Status, TPictureLoad::TooLarge);
        const QByteArray jpeg = ValidJpeg();
        // Without its last 40 bytes the file lacks its end but keeps a good header, so it counts
        // as Incomplete, not Unreadable.
        WriteFile(dir.filePath("half.jpg"), jpeg.left(jpeg.size() - 40));
        QCOMPARE(LoadPicture(dir.filePath("half.jpg")).Status, TPictureLoad::Incomplete);
        WriteFile(dir.filePath("ok.jpg"), jpeg);
        // The limit of 100 applies to the longer side: 320 × 240 shrinks by 100/320 to 100 × 75.
        const TPictureLoad ok = LoadPicture(dir.filePath("ok.jpg"), true, 100);
        QCOMPARE(ok.Status, TPictureLoad::Ok);
        QCOMPARE(ok.Image.size(), QSize(100, 75));
        QCOMPARE(LoadPicture(dir.filePath("missing.jpg")).Status, TPictureLoad::Unreadable);
    }
};

// camera_main.cpp declares this function itself, so the class needs no header. Because a Q_OBJECT
// class is defined in a .cpp file, the moc output has to be included below it.
QObject* NewCameraTest() {
    return new CameraTest;
}

#include "camera_test.moc"
