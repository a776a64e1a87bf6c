// Main form: the camera element's camera object, and the photo and scan actions:
// a scan into an edit field, the in-app camera and the external camera program,
// a picture of the library, storing, confirming and rotating a photo.
#include "app/mobileform.h"

#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "core/mappobject.h"
#include "device/camera.h"
#include "device/pictureloader.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/widgettags.h"
#include "common/settings.h"

#include <QAction>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTransform>

namespace {

constexpr int kJpegQuality = 70;
const char* const kPhotoError = "Fehler beim Erstellen des Fotos";
const char* const kNoCamera = "Gerät hat keine Kamera!";

// Writes a JPEG through a temporary file: a failed write (missing folder, full
// disk) leaves no file behind.
bool WriteJpeg(const QImage& image, const QString& fileName) {
    QSaveFile file(fileName);
    // Unbuffered: QSaveFile notices a write the disk refuses only when it happens
    // in write() itself; buffered, the tail of the picture was lost unnoticed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QImageWriter writer(&file, "jpg");
    writer.setQuality(kJpegQuality);
    if (!writer.write(image)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// "yymmddhhnnss.jpg" in folder; a second photo of the same second gets "_2", "_3", ...
QString NewPhotoFileName(const QString& folder, const QDateTime& when) {
    // A photo taken on 5 March 2024 at 14:07:09 becomes 240305140709.jpg; if that exists,
    // 240305140709_2.jpg is tried next, until a free name is found.
    const QString stem = QDir(folder).filePath(when.toString(QStringLiteral("yyMMddHHmmss")));
    QString name = stem + QStringLiteral(".jpg");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = stem + QStringLiteral("_%1.jpg").arg(n);
    return name;
}

QString TooLargeMessage(const QSize& size) {
    return QStringLiteral("Das Bild ist zu groß (%1 × %2 Pixel)!").arg(size.width()).arg(size.height());
}

} // namespace

void TDefaultMobileForm::CreatePhotoActions() {
    // Hands the action itself to the handler, because its tag and target tell which button was
    // pressed. The named actions must already exist when this runs.
    auto on = [this](const char* name, auto handler) {
        QAction* a = Action(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [a, handler] { handler(a); });
    };
    on("ScanActn", [this](QAction* a) { ScanAction(a); });
    on("FotoActn", [this](QAction* a) { FotoAction(a); });
    on("FotoSaveActn", [this](QAction*) { FotoSaveAction(); });
    on("FlipFotoActn", [this](QAction*) { FlipFotoAction(); });
    on("CameraClickActn", [this](QAction*) { CameraClickAction(); });
    on("CameraTorchActn", [this](QAction*) { CameraTorchAction(); });
    on("PhotoFromLibraryActn", [this](QAction* a) { PhotoFromLibraryAction(a); });
    // No platform camera dialog here: the camera action of the screens takes the photo.
    on("PhotoFromCameraActn", [this](QAction* a) { FotoAction(a); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TDefaultMobileForm::ApplicationStateChanged);
}

// A chooser set here takes the place of the file dialog in PhotoFromLibraryAction; an empty one
// brings the dialog back.
void TDefaultMobileForm::SetPictureChooser(TPictureChooser chooser) {
    PictureChooser_ = std::move(chooser);
}

// ---------------------------------------------------------------- the camera object

void TDefaultMobileForm::CreateDeviceCamera(TControlObject* cameraElement) {
    FreeDeviceCamera(); // a second camera element replaces the camera
    TMAppObject* app = MAppObject_.get();
    auto* camera = new TCameraObject(nullptr, this);
    QString path = TamberSetting("TAMBER_CAMERA_DIR");
    if (path.isEmpty())
        path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString v = app->GetSysValue(41);
    if (!v.isEmpty()) {
        if (v != QLatin1String("1")) {
            path = v;
        } else {
            const qsizetype at = path.indexOf(QLatin1String("Bilder"));
            if (at >= 0)
                path.replace(at, 6, QStringLiteral("Pictures"));
        }
    }
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    camera->CameraPath = path;
    if (app->GetSysValue(42).mid(10, 1) == QLatin1String("1"))
        camera->StopCameraAppAfterTakePhoto = false;
    connect(camera, &TCameraObject::PictureRefused, this,
            [this](const QString&, const QSize& size) { MAppObject_->ShowErrorMsg(TooLargeMessage(size)); });
    // A preview panel (399) shows the camera in the image control that fills it;
    // the panel itself cannot show frames.
    QObject* preview = cameraElement->GetControl();
    if (auto* panel = qobject_cast<TPanelObject*>(cameraElement); panel && cameraElement->CType == 399)
        preview = panel->PreviewImage();
    camera->SetCamera(preview);
    camera->SetFormat(app->PhotoResolution);
    DeviceCamera_ = camera;
}

void TDefaultMobileForm::FreeDeviceCamera() {
    if (!DeviceCamera_)
        return;
    // Stopped without the after-stop step, so that no page change or scan result is triggered
    // while the camera is being taken down.
    DeviceCamera_->StopCamera(false, 0);
    delete DeviceCamera_;
    DeviceCamera_ = nullptr;
    // Without this AfterCameraStop could still take a result for that of a camera program started
    // through the deleted object.
    CameraAppRunning_ = false;
}

void TDefaultMobileForm::ApplicationStateChanged(Qt::ApplicationState state) {
    // Going to the background or losing the focus ends the live picture; the
    // after-stop step runs. An idle camera is left alone, so that switching
    // windows does not reset the screen.
    if (state == Qt::ApplicationActive || !DeviceCamera_ || !DeviceCamera_->IsRunning())
        return;
    try {
        // Passing true runs the after-stop step, unlike SetTab and FreeDeviceCamera. Exceptions
        // are held here because this is a slot and must not throw into Qt's event handling.
        DeviceCamera_->StopCamera(true, 0);
    } catch (...) {
    }
}

// ---------------------------------------------------------------- actions

void TDefaultMobileForm::ScanAction(QAction* sender) {
    TMAppObject* app = MAppObject_.get();
    if (!app)
        return;
    app->ScanDestination = nullptr;
    auto* edit = qobject_cast<TDefaultEdit*>(WidgetTagObject(ActionTarget(sender)));
    if (!edit)
        return;
    if (app->ScanMode != 0 && DeviceCamera_ && !DeviceCamera_->HasCaptureSource()) {
        // No camera to scan with: said so, and the field keeps its text.
        app->ShowErrorMsg(QString::fromUtf8(kNoCamera));
        return;
    }
    app->ScanDestination = edit;
    edit->setText(QString());
    if (app->ScanMode == 0 || !SetTab(-1))
        return;
    if (DeviceCamera_) {
        DeviceCamera_->AfterCameraStopProc = [this](const QString& r) { AfterCameraStop(r); };
        DeviceCamera_->StartCamera(true, 3);
        DeviceCamera_->SetCameraProperties();
        DeviceCamera_->SwitchTorch();
    }
    SetCameraMode(1);
}

// Every photo button shares the form's photo action, whose tag is the data type
// of the photo; the button pressed gives its own, so that a screen can have
// several photo buttons (before and after) with different data types.
void TDefaultMobileForm::TakePhotoTypeFrom(QAction* sender) {
    // Only types 50 to 79 are photo types; for any other element the action keeps the tag it had.
    TControlObject* obj = GetActionControlObject(sender);
    if (obj && obj->DType >= 50 && obj->DType <= 79)
        SetWidgetTag(sender, obj->DType);
}

void TDefaultMobileForm::FotoAction(QAction* sender) {
    TMAppObject* app = MAppObject_.get();
    if (!app)
        return;
    TakePhotoTypeFrom(sender);
    if (sender != Action(QStringLiteral("FotoActn")) && WidgetTag(sender) != 0)
        SetWidgetTag(Action(QStringLiteral("FotoActn")), WidgetTag(sender));
    app->ScanDestination = nullptr;
    if (!DeviceCamera_)
        return;
    // The camera program when the device is set to it and one is configured;
    // otherwise the in-app camera.
    const bool inApp = app->GetSysValue(129) == QLatin1String("1") || DeviceCamera_->CameraApp.trimmed().isEmpty();
    if (!inApp) {
        DeviceCamera_->AfterCameraStopProc = [this](const QString& r) { AfterCameraStop(r); };
        CameraAppRunning_ = DeviceCamera_->StartCameraApp();
        if (!CameraAppRunning_)
            app->ShowErrorMsg(QStringLiteral("Kamera-App kann nicht gestartet werden!"));
        return;
    }
    if (!DeviceCamera_->HasCaptureSource()) {
        app->ShowErrorMsg(QString::fromUtf8(kNoCamera));
        return;
    }
    if (!SetTab(-1))
        return;
    DeviceCamera_->AfterCameraStopProc = [this](const QString& r) { AfterCameraStop(r); };
    DeviceCamera_->AfterTakeFotoProc = [this](const QImage& img) { TakePhotoFromCameraAction(img); };
    // No decoding while a photo is taken: a code in the picture would end the
    // live picture, and the shutter would take a frozen frame.
    DeviceCamera_->StartCamera(false, 3);
    DeviceCamera_->SetCameraProperties();
    DeviceCamera_->SwitchTorch();
    SetCameraMode(2);
}

void TDefaultMobileForm::CameraClickAction() {
    // Only triggers the picture; storing it happens in the AfterTakeFotoProc that FotoAction has
    // set.
    if (DeviceCamera_)
        DeviceCamera_->TakeFoto();
}

void TDefaultMobileForm::CameraTorchAction() {
    if (DeviceCamera_ && DeviceCamera_->HasTorch())
        DeviceCamera_->SwitchTorch();
    else if (MAppObject_)
        MAppObject_->ShowErrorMsg(QStringLiteral("Gerät hat keine Lampe!"));
}

void TDefaultMobileForm::PhotoFromLibraryAction(QAction* sender) {
    if (!MAppObject_)
        return;
    TakePhotoTypeFrom(sender);
    QString file;
    if (PictureChooser_) {
        file = PictureChooser_();
    } else {
        file = QFileDialog::getOpenFileName(
            this, QStringLiteral("Foto auswählen"),
            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
            QStringLiteral("Bilder (*.jpg *.jpeg *.png *.bmp *.gif *.webp *.tif *.tiff)"));
    }
    // An empty name means the choice was cancelled: a message is shown and the page stays as it
    // is.
    if (file.isEmpty()) {
        CancelPhotoAction();
        return;
    }
    // The picture as the library shows it (EXIF orientation), at most the photo size.
    const TPictureLoad load = LoadPicture(file, true, MAppObject_->PhotoResolution);
    if (load.Status == TPictureLoad::TooLarge) {
        MAppObject_->ShowErrorMsg(TooLargeMessage(load.FileSize));
        return;
    }
    if (load.Status != TPictureLoad::Ok) {
        MAppObject_->ShowErrorMsg(QStringLiteral("Das Bild kann nicht gelesen werden!"));
        return;
    }
    TakePhotoFromLibraryAction(load.Image);
}

void TDefaultMobileForm::TakePhotoFromCameraAction(const QImage& image) {
    SavePhoto(image, false);
}

void TDefaultMobileForm::TakePhotoFromLibraryAction(const QImage& image) {
    SavePhoto(image, true);
}

void TDefaultMobileForm::CancelPhotoAction() {
    if (MAppObject_)
        MAppObject_->ShowInfoMsg(QStringLiteral("Kein Foto übernommen!"));
}

void TDefaultMobileForm::SavePhoto(const QImage& image, bool fromLibrary) {
    TMAppObject* app = MAppObject_.get();
    if (!app || image.isNull())
        return;
    // A picture that arrives while a screen's execution holds its stores open (it
    // lets events through between its elements) is stored after it, on its own: it
    // must not share the fate of that execution's transaction.
    if (app->StoreBatchActive()) {
        QPointer<TDefaultMobileForm> self(this);
        PostScreenOperation(0, [self, image, fromLibrary] {
            if (self)
                self->SavePhoto(image, fromLibrary);
        });
        return;
    }
    bool confirm = fromLibrary || app->GetSysValue(131) == QLatin1String("1");
    // The data type of the photo button that started this photo.
    int t = WidgetTag(Action(QStringLiteral("FotoActn")));
    if (fromLibrary) {
        const int libraryType = WidgetTag(Action(QStringLiteral("PhotoFromLibraryActn")));
        if (libraryType != 0)
            t = libraryType;
    }
    if (t >= 50 && t <= 79) {
        const QString flags48 = app->GetSysValue(48);
        const QString folder = flags48.mid(1, 1) == QLatin1String("1") ? app->DBDataPath : app->FotoPath;
        const QString file = NewPhotoFileName(folder, QDateTime::currentDateTime());
        // Kept by the clean-up while it has no queue row yet.
        app->HoldNewFile(file);
        struct TRelease {
            TMAppObject* App;
            QString File;
            ~TRelease() { App->ReleaseNewFile(File); }
        } release{app, file};
        QImage picture = image;
        // Only the camera program's own picture may stay as it is; the in-app
        // camera's frames are always turned and reduced, also when the in-app
        // camera stands in for a camera program that is not configured.
        const bool unchanged = CameraAppPhoto_ && !fromLibrary && flags48.left(1) == QLatin1String("1");
        if (!unchanged) {
            const bool otherWay = app->GetSysValue(132) == QLatin1String("1");
            const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
            const QSize desk = screen ? screen->geometry().size() : QSize(1, 0);
            const int angle = desk.height() > desk.width() ? (otherWay ? 90 : -90) : (otherWay ? 180 : 0);
            // Reduced first, then turned: the longer side is the same either way, so
            // the result has the same size, and the turn moves the reduced picture's
            // pixels instead of all of the camera's (a 12-megapixel frame to 800
            // pixels: a twentieth of them).
            const int res = app->PhotoResolution;
            const int longer = std::max(picture.width(), picture.height());
            if (res > 0 && longer > res) {
                const int w = int(qint64(picture.width()) * res / longer);
                const int h = int(qint64(picture.height()) * res / longer);
                picture = picture.scaled(std::max(1, w), std::max(1, h), Qt::IgnoreAspectRatio,
                                         Qt::SmoothTransformation);
            }
            if (angle != 0)
                picture = picture.transformed(QTransform().rotate(angle));
        }
        if (!WriteJpeg(picture, file)) {
            app->ShowErrorMsg(QString::fromUtf8(kPhotoError));
            confirm = false;
        } else {
            if (!confirm)
                confirm = QFileInfo(file).size() < 30720;
            if (confirm && DeviceCamera_) {
                PhotoKept_ = true; // waits for confirmation as the pending photo
                SetCameraMode(3);
                app->GlobalValues.Set(39, QString::number(t) + QLatin1Char('|') + file);
                DeviceCamera_->LoadFoto(file);
                SetTab(-1);
            } else if (!app->SetMData(t, file, app->CurrentPosition())) { // Value2: where it was taken
                // Not stored: the file would be an orphan the queue never sends.
                QFile::remove(file);
                app->ShowErrorMsg(QString::fromUtf8(kPhotoError));
                confirm = false;
            } else {
                confirm = false;
                PhotoKept_ = true;
            }
        }
    }
    if (!confirm)
        SetTab(0);
}

void TDefaultMobileForm::FotoSaveAction() {
    TMAppObject* app = MAppObject_.get();
    if (!app)
        return;
    const QStringList parts = app->GlobalValues.Get(39).split(QLatin1Char('|'));
    if (parts.size() == 2) {
        bool ok = false;
        int t = parts.at(0).toInt(&ok);
        if (!ok)
            t = 50;
        if (!app->SetMData(t, parts.at(1), app->CurrentPosition())) { // Value2: where it was taken
            // Not stored: the photo stays pending on the camera page (leaving the
            // page would delete it), and the technician is told.
            app->ShowErrorMsg(QString::fromUtf8(kPhotoError));
            return;
        }
        app->GlobalValues.Set(39, QString());
    }
    SetTab(0);
}

void TDefaultMobileForm::FlipFotoAction() {
    TMAppObject* app = MAppObject_.get();
    if (!app)
        return;
    const QStringList parts = app->GlobalValues.Get(39).split(QLatin1Char('|'));
    if (parts.size() != 2)
        return;
    const QString file = app->CheckBlobFileName(parts.at(1));
    if (file.isEmpty())
        return;
    const TPictureLoad load = LoadPicture(file, false);
    if (load.Status != TPictureLoad::Ok)
        return;
    // Written back under the same name, so value 39 remains valid. Each press adds a quarter turn,
    // and the fourth brings back the first orientation.
    if (!WriteJpeg(load.Image.transformed(QTransform().rotate(90)), file)) {
        app->ShowErrorMsg(QString::fromUtf8(kPhotoError));
        return;
    }
    // The preview shows what was loaded before, so the turned file has to be loaded again.
    if (DeviceCamera_)
        DeviceCamera_->LoadFoto(file);
}

void TDefaultMobileForm::AfterCameraStop(const QString& result) {
    TMAppObject* app = MAppObject_.get();
    if (!app)
        return;
    if (app->ScanDestination) {
        app->SetScanResult(result, true);
        SetTab(0);
        return;
    }
    // Only a file the camera program's watch found counts as a photo: a decoded
    // text that happens to name a file is never read, let alone deleted.
    if (!CameraAppRunning_ || !DeviceCamera_ || result.isEmpty())
        return;
    CameraAppRunning_ = false;
    const QFileInfo fi(result);
    if (!IsPhotoOfFolder(fi, DeviceCamera_->CameraPath))
        return;
    const TPictureLoad load = LoadPicture(fi.absoluteFilePath(), true);
    if (load.Status == TPictureLoad::TooLarge) {
        app->ShowErrorMsg(TooLargeMessage(load.FileSize));
        return;
    }
    if (load.Status != TPictureLoad::Ok)
        return;
    PhotoKept_ = false;
    CameraAppPhoto_ = true;
    TakePhotoFromCameraAction(load.Image);
    CameraAppPhoto_ = false;
    // The camera program's picture goes only once the program has its own copy
    // (on a full disk that copy fails, and the picture is all there is).
    if (PhotoKept_ && app->GetSysValue(130) != QLatin1String("1"))
        QFile::remove(fi.absoluteFilePath());
}

void TDefaultMobileForm::SetCameraMode(int mode) {
    if (!MAppObject_)
        return;
    const bool torch = DeviceCamera_ && DeviceCamera_->HasTorch();
    // Mode 1 is scanning, 2 the live picture for a photo, 3 the confirmation; any other number
    // hides all seven elements. In mode 2 with a torch 1007, 2031 and 2032 are shown, without one
    // 2031 is hidden as well.
    const struct {
        int CType;
        bool Visible;
    } rows[] = {
        {1006, mode == 1},
        {1007, mode == 2},
        {1008, mode == 3},
        {2031, (mode == 1 || mode == 2) && torch},
        {2032, mode == 2},
        {2033, mode == 3},
        {2034, mode == 3},
    };
    for (const auto& r : rows) {
        // Only elements the screen defines; none is created here.
        TControlObject* obj = MAppObject_->ControlList.Find(r.CType);
        if (!obj || !obj->GetControl())
            continue;
        if (r.Visible)
            obj->Show();
        else
            obj->Hide();
    }
}
