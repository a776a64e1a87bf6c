// Camera page, photos and scans on the main form, driven by clicks on the
// screen's buttons with the file frame source: a scan into an edit field, the
// in-app photo, the camera program's photo, a library photo, confirmation,
// rotation, reduction, torch, the page switch and the failure cases.
#include "app/mobileform.h"
#include "controls/containerobjects.h"
#include "controls/controlobject.h"
#include "controls/inputitemobjects.h"
#include "controls/listboxobject.h"
#include "core/mappobject.h"
#include "common/zlib.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "common/datetime.h"
#include "device/camera.h"
#include "device/location.h"
#include "device/camerasource.h"
#include "support/barcodepictures.h"
#include "support/dbquery.h"
#include "support/importfixture.h"
#include "widgets/defaultbuttons.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultimage.h"
#include "widgets/inputlistitems.h"
#include "widgets/messagepopup.h"
#include "widgets/widgettags.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

TDefinitionRow Row(int position, int cType, const QStringList& params, int dType = 0, int mask = 200) {
    TDefinitionRow r;
    r.Application = 0;
    r.Mask = mask;
    r.Position = position;
    r.CType = cType;
    r.DType = dType;
    r.Params = params;
    return r;
}

// A screen with a tab control: page 1 holds the list with a scannable edit,
// the photo and library buttons and a next button; page 2 is the camera page.
struct TPhotoFixture {
    QTemporaryDir Dir;
    QTemporaryDir Frames;
    TImportFixture Import;
    std::unique_ptr<TMobileForm> Form;
    bool Torch = false;
    bool NoCamera = false; // the device has no camera at all
    int PreviewCType;      // the camera page's preview: image 900 or panel 399

    explicit TPhotoFixture(int previewCType = 900) : PreviewCType(previewCType) {
        Import.SetSysValue(1, "7");
        Import.SetSysValue(5, "1");
        int p = 0;
        Import.AddDefinition(Row(++p, 100, {"Align=Client"}));
        Import.AddDefinition(Row(++p, 201, {"Parent=100"}));
        Import.AddDefinition(Row(++p, 202, {"Parent=100"}));
        Import.AddDefinition(Row(++p, 2900, {"Parent=201", "Align=Client"}));
        Import.AddDefinition(Row(++p, 3200, {"Parent=2900", "LabelText=Zählernummer", "Barcode=1"}, 1003));
        Import.AddDefinition(Row(++p, 2010, {"Parent=201", "Align=Bottom", "Action=Foto", "Text=Foto"}, 60));
        Import.AddDefinition(
            Row(++p, 2011, {"Parent=201", "Align=Bottom", "Action=PhotoFromLibrary", "Text=Album"}, 61));
        Import.AddDefinition(Row(++p, 2002, {"Parent=201", "Align=Bottom", "Text=Weiter", "Next=200"}));
        Import.AddDefinition(Row(++p, previewCType, {"Parent=202", "Align=Client"}));
        Import.AddDefinition(Row(++p, 1006, {"Parent=202", "Align=Top", "Text=Scannen"}));
        Import.AddDefinition(Row(++p, 1007, {"Parent=202", "Align=Top", "Text=Foto aufnehmen"}));
        Import.AddDefinition(Row(++p, 1008, {"Parent=202", "Align=Top", "Text=Foto übernehmen?"}));
        Import.AddDefinition(Row(++p, 2031, {"Parent=202", "Align=Bottom", "Action=CameraTorch", "Text=Lampe"}));
        Import.AddDefinition(Row(++p, 2032, {"Parent=202", "Align=Bottom", "Action=CameraClick", "Text=Auslösen"}));
        Import.AddDefinition(Row(++p, 2033, {"Parent=202", "Align=Bottom", "Action=FotoSave", "Text=Übernehmen"}));
        Import.AddDefinition(Row(++p, 2034, {"Parent=202", "Align=Bottom", "Action=FlipFoto", "Text=Drehen"}));
    }
    ~TPhotoFixture() { TCameraObject::SetSourceFactory({}); }

    // frames: the pictures the camera sees, played in a loop.
    bool Start(const QList<QImage>& frames) {
        for (int i = 0; i < frames.size(); ++i) {
            if (!frames.at(i).save(Frames.filePath(QString("f%1.png").arg(i))))
                return false;
        }
        const QString folder = Frames.path();
        const bool torch = Torch;
        const bool none = NoCamera;
        TCameraObject::SetSourceFactory([folder, torch, none] {
            if (none)
                return std::unique_ptr<TCameraSource>();
            auto s = std::make_unique<TFileFrameSource>(folder, 60);
            s->SetHasTorch(torch);
            return std::unique_ptr<TCameraSource>(std::move(s));
        });
        QString error;
        if (!Import.Build(Dir.filePath("import.sdb"), &error))
            return false;
        {
            TMobileDB work(Dir.filePath("work.sdb"));
            if (!work.CreateWorkDB())
                return false;
            work.Disconnect();
        }
        TFormOptions o;
        o.DataDir = Dir.path();
        o.Sleeper = std::make_shared<TNoSleeper>();
        o.StartApp = false;
        o.ShowWindow = false;
        Form = std::make_unique<TMobileForm>(o);
        Form->SetThreadWaitTime(0);
        Form->resize(360, 615);
        Form->show();
        App()->MOrder = 5;
        App()->ScanMode = 1;
        App()->PhotoResolution = 800;
        Build();
        return Form->DeviceCamera() != nullptr;
    }
    TMAppObject* App() const { return Form->MAppObject(); }
    void Build() {
        App()->Application = 0;
        App()->Mask = 200; // an order's screen (mask 0 with an open order resumes the order)
        Form->SetForm();
    }
    void SetSys(int id, const QString& v) {
        Form->OpenOrCloseDBs(true);
        App()->SetSysValue(id, v);
        Form->OpenOrCloseDBs(false);
    }
    // Waits for a new live frame on the preview.
    void WaitFrame() {
        const qint64 n = Form->DeviceCamera()->FramesShown();
        QTRY_VERIFY(Form->DeviceCamera()->FramesShown() > n);
    }
    TControlObject* Obj(int cType) const { return App()->ControlList.Find(cType); }
    // The image control that shows the camera: element 900, or the one inside panel 399.
    TDefaultImageControl* Preview() const {
        if (auto* panel = qobject_cast<TPanelObject*>(Obj(399)))
            return panel->Panel->ImageControl;
        return qobject_cast<TDefaultImageControl*>(Widget(900));
    }
    QWidget* Widget(int cType) const { return Obj(cType) ? Obj(cType)->GetControl() : nullptr; }
    bool Visible(int cType) const { return Widget(cType) && !Widget(cType)->isHidden(); }
    int TabIndex() const;
    void Click(int cType) {
        QWidget* w = Widget(cType);
        QVERIFY2(w, qPrintable(QString("no widget %1").arg(cType)));
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QString Stored(int dType) {
        Form->OpenOrCloseDBs(true);
        const QString v = App()->GetMData(dType);
        Form->OpenOrCloseDBs(false);
        return v.trimmed();
    }
    int ExportRows(int dType) {
        return QueryScalar(Dir.filePath("work.sdb"),
                           QString("SELECT COUNT(*) FROM MExport WHERE DType=%1 AND Status='1'").arg(dType))
            .toInt();
    }
    // Value1, Value2 (the position) and Value5 (the upload mark, empty while queued)
    // of the queued rows of a data type (photos are queued, not kept in MData).
    QString Queued(int dType) {
        return QueryScalar(Dir.filePath("work.sdb"),
                           QString("SELECT GROUP_CONCAT(Value1 || '|' || IFNULL(Value2, '') || '|' || "
                                   "IFNULL(Value5, ''), ';') FROM MExport "
                                   "WHERE DType=%1 AND Status='1'")
                               .arg(dType));
    }
    QStringList Photos() const { return QDir(App()->FotoPath).entryList({"*.jpg"}, QDir::Files, QDir::Name); }
};

} // namespace

#include "controls/containerobjects.h"

// Counts from 0: 0 is the page with the list, 1 the camera page. -1 means that no tab control was
// found.
int TPhotoFixture::TabIndex() const {
    auto* tc = qobject_cast<TTabControlObject*>(Obj(100));
    return tc ? tc->ActiveTab() : -1;
}

namespace {

QImage Marked(QSize size) {
    // Dark noise with a white block at the top left: its place shows the rotation.
    QImage img = NoisePicture(size, 9).convertToFormat(QImage::Format_RGB32);
    QPainter p(&img);
    p.fillRect(0, 0, size.width() / 4, size.height() / 4, Qt::white);
    return img;
}

// The place is given as fractions of the size, so the same check works after reducing: 0.05 of 800
// x 600 is pixel 40, 30, well inside the 200 x 150 block. The limit of 230 leaves room for JPEG
// losses.
bool WhiteAt(const QImage& img, double fx, double fy) {
    const QColor c = img.pixelColor(int(img.width() * fx), int(img.height() * fy));
    return c.lightness() > 230;
}

// The transformation is written as orientation data beside the pixels, which stay as they are.
// Returns an empty path when writing fails.
QString WriteJpegFile(const QString& path, const QImage& img, QImageIOHandler::Transformations t = {}) {
    QImageWriter w(path, "jpg");
    w.setTransformation(t);
    return w.write(img) ? path : QString();
}

} // namespace

class TestPhoto : public QObject {
    Q_OBJECT
private slots:
    void scanIntoEdit();
    void inAppPhoto_data();
    void inAppPhoto();
    void stalePositionIsNotRecorded();
    void confirmFlipAndSave();
    void cameraAppPhoto();
    void libraryPhoto();
    void torch();
    void pageSwitchAndBackgroundStop();
    void failures();
    void photoModeStaysLive();
    void previewKinds_data();
    void previewKinds();
    void noCamera();
    void inAppCameraStandingIn();
    void confirmedPhotoNotStored();
    void cameraPageAfterScreenWithMorePages();
    void buttonOfAnEarlierVisitCountsNoMore();
};

void TestPhoto::scanIntoEdit() {
    TPhotoFixture fx;
    // The first frame holds no barcode, so the scan has to carry on past a picture without a
    // result.
    QVERIFY(fx.Start({NoisePicture(QSize(320, 240), 1), BarcodePicture("EAN-13", "4006381333931", 3, QSize(640, 480))}));
    auto* item = qobject_cast<TEditListBoxItemObject*>(qobject_cast<TListBoxObject*>(fx.Obj(2900))->FindItemObject("3200"));
    QVERIFY(item && item->BarcodeBtn);
    QSignalSpy shown(fx.Form->DeviceCamera(), &TCameraObject::FrameShown);
    QTest::mouseClick(item->BarcodeBtn, Qt::LeftButton, {}, item->BarcodeBtn->rect().center());
    QCOMPARE(fx.TabIndex(), 1);
    QVERIFY(fx.Visible(1006));
    QVERIFY(!fx.Visible(1007) && !fx.Visible(2032) && !fx.Visible(2031));
    // Taken only after the click that starts the scan. The QPointer turns null if the edit is
    // deleted meanwhile, where a plain pointer would dangle.
    QPointer<TDefaultEdit> destination = item->EditListBoxItem ? item->EditListBoxItem->Edit : nullptr;
    QVERIFY(destination);

    // The result arrives through the event loop after some frames, hence the waiting. The page
    // switch, the stopped camera and the cleared destination are checked right after it, without
    // waiting again.
    QTRY_COMPARE_WITH_TIMEOUT(destination->text(), QString("4006381333931"), 10000);
    QVERIFY(shown.size() > 0); // the preview showed the live picture
    QCOMPARE(fx.TabIndex(), 0);
    QVERIFY(!fx.Form->DeviceCamera()->IsRunning());
    QVERIFY(!fx.App()->ScanDestination);
    fx.Click(2002); // the screen is executed: the scanned number is stored
    QTRY_COMPARE(fx.Stored(1003), QString("4006381333931"));
}

void TestPhoto::inAppPhoto_data() {
    QTest::addColumn<QString>("rotation");
    QTest::addColumn<double>("whiteX");
    QTest::addColumn<double>("whiteY");
    // Setting 132 turns the picture: with "0" the white block stays at the top left, with "1" it
    // ends up at the bottom right.
    QTest::newRow("landscape desktop") << "0" << 0.05 << 0.05;
    QTest::newRow("other direction: 180") << "1" << 0.95 << 0.95;
}

void TestPhoto::inAppPhoto() {
    QFETCH(QString, rotation);
    QFETCH(double, whiteX);
    QFETCH(double, whiteY);
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(1600, 1200))}));
    fx.SetSys(129, "1");
    fx.SetSys(132, rotation);
    fx.App()->GlobalValues.Set(35, "51.05,13.74");
    fx.App()->GetGPSObject()->SetGPSValidUntil(NowDays() + 1.0 / 24); // a current fix
    fx.Click(2010);
    QCOMPARE(fx.TabIndex(), 1);
    QVERIFY(fx.Visible(1007) && fx.Visible(2032));
    QVERIFY(!fx.Visible(1006) && !fx.Visible(2033));
    fx.WaitFrame();
    fx.Click(2032);
    // A large picture needs no confirmation: stored at once, back on page 1.
    QCOMPARE(fx.TabIndex(), 0);
    QCOMPARE(fx.Photos().size(), 1);
    const QString file = fx.App()->FotoPath + fx.Photos().first();
    QVERIFY(QRegularExpression("^\\d{12}\\.jpg$").match(fx.Photos().first()).hasMatch());
    QImageReader reader(file);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    QCOMPARE(saved.size(), QSize(800, 600)); // reduced to the photo resolution
    QVERIFY(WhiteAt(saved, whiteX, whiteY));
    QCOMPARE(fx.Queued(60), file + "|51.05,13.74|");
    QCOMPARE(fx.ExportRows(60), 1);
    QVERIFY(!fx.Form->DeviceCamera()->IsRunning());
}

// A photo records where it was taken only from a current fix: a position whose
// fix is older than the validity is no longer where the device is.
void TestPhoto::stalePositionIsNotRecorded() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(1600, 1200))}));
    fx.SetSys(129, "1");
    fx.App()->GlobalValues.Set(35, "51.05,13.74");
    fx.App()->GetGPSObject()->SetGPSValidUntil(NowDays() - 1.0 / 24); // the fix is an hour past its validity
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    QCOMPARE(fx.Photos().size(), 1);
    QCOMPARE(fx.Queued(60), fx.App()->FotoPath + fx.Photos().first() + "||");
}

void TestPhoto::confirmFlipAndSave() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(640, 480))}));
    fx.SetSys(129, "1");
    fx.SetSys(131, "1"); // always confirm
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    QCOMPARE(fx.TabIndex(), 1);
    QVERIFY(fx.Visible(1008) && fx.Visible(2033) && fx.Visible(2034));
    QVERIFY(!fx.Visible(2032));
    const QStringList pending = fx.App()->GlobalValues.Get(39).split('|');
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0), QString("60"));
    const QString file = pending.at(1);
    QCOMPARE(fx.ExportRows(60), 0); // not yet stored
    auto* preview = qobject_cast<TDefaultImageControl*>(fx.Widget(900));
    QCOMPARE(preview->Bitmap().size(), QSize(640, 480)); // the photo, not the live picture
    fx.Click(2034);
    QCOMPARE(QImage(file).size(), QSize(480, 640));
    QCOMPARE(preview->Bitmap().size(), QSize(480, 640));
    fx.Click(2034);
    const QImage twice(file);
    QCOMPARE(twice.size(), QSize(640, 480));
    QVERIFY(WhiteAt(twice, 0.95, 0.95)); // upside down
    fx.Click(2033);
    QCOMPARE(fx.TabIndex(), 0);
    QVERIFY(fx.App()->GlobalValues.Get(39).isEmpty());
    QVERIFY(QFile::exists(file)); // kept: it is stored
    QCOMPARE(fx.Queued(60), file + "||");
    QCOMPARE(fx.ExportRows(60), 1);
}

void TestPhoto::cameraAppPhoto() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({NoisePicture(QSize(64, 64), 1)}));
    QTemporaryDir roll;
    TCameraObject* cam = fx.Form->DeviceCamera();
    cam->CameraPath = roll.path() + "/";
    // Stands in for a camera program that keeps running and never writes a picture; the test puts
    // the files into the watched folder itself.
    cam->CameraApp = "sleep 30";
    cam->SetCameraAppTimerInterval(50);
    // Left over from before: older than the start, never taken.
    const QString old = WriteJpegFile(roll.filePath("old.jpg"), Marked(QSize(300, 200)));
    {
        QFile f(old);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Ten minutes back, so that the file is clearly older than the start of the program
        // whatever the precision of the file times.
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    fx.Click(2010);
    QVERIFY(cam->IsWatchingCameraApp());
    QCOMPARE(fx.TabIndex(), 0); // the program shows its own window
    { QFile f(roll.filePath("empty.jpg")); QVERIFY(f.open(QIODevice::WriteOnly)); }
    { QFile f(roll.filePath("text.jpg")); QVERIFY(f.open(QIODevice::WriteOnly)); f.write("no picture"); }
    // Several rounds of the 50 ms timer. Neither the empty file nor the text named .jpg may be
    // taken in that time, and the watching has to go on.
    QTest::qWait(300);
    QVERIFY(fx.Photos().isEmpty());
    WriteJpegFile(roll.filePath("IMG_0001.jpg"), Marked(QSize(1600, 1200)));
    // The genuine picture ends the watching: it is reduced, moved into the photo folder and queued
    // once, while the older file stays untouched.
    QTRY_COMPARE_WITH_TIMEOUT(fx.Photos().size(), 1, 5000);
    QVERIFY(!cam->IsWatchingCameraApp());
    QVERIFY(!QFile::exists(roll.filePath("IMG_0001.jpg"))); // not kept for the album
    QVERIFY(QFile::exists(old));
    const QImage saved(fx.App()->FotoPath + fx.Photos().first());
    QCOMPARE(saved.size(), QSize(800, 600));
    QCOMPARE(fx.ExportRows(60), 1);
}

void TestPhoto::libraryPhoto() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({NoisePicture(QSize(64, 64), 1)}));
    QTemporaryDir lib;
    // Stored sideways with an EXIF orientation: taken upright.
    const QString file = WriteJpegFile(lib.filePath("upright.jpg"), Marked(QSize(1200, 900)),
                                       QImageIOHandler::TransformationRotate90);
    QVERIFY(!file.isEmpty());
    // Replaces the selection dialog, which would otherwise wait for a user. An empty path means
    // that the user cancelled.
    fx.Form->SetPictureChooser([file] { return file; });
    fx.Click(2011);
    // A library photo is always confirmed first.
    QCOMPARE(fx.TabIndex(), 1);
    QVERIFY(fx.Visible(1008));
    fx.Click(2033);
    QCOMPARE(fx.ExportRows(61), 1);
    const QString stored = fx.Queued(61).section('|', 0, 0);
    const QImage saved(stored);
    // 1200 x 900 turned upright is 900 x 1200, and limited to 800 on the longer side 600 x 800.
    // The quarter turn moves the white block from the top left to the top right.
    QCOMPARE(saved.size(), QSize(600, 800)); // upright, reduced
    QVERIFY(WhiteAt(saved, 0.95, 0.05));

    // Cancelled: nothing stored, a message.
    QSignalSpy msgs(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    fx.Form->SetPictureChooser([] { return QString(); });
    fx.Click(2011);
    QTRY_VERIFY(!msgs.isEmpty());
    QCOMPARE(msgs.first().first().toString(), QString("Kein Foto übernommen!"));
    QCOMPARE(fx.ExportRows(61), 1);
}

void TestPhoto::torch() {
    {
        // In a block of its own, so that this fixture resets the static source factory before the
        // second one registers its own.
        TPhotoFixture fx;
        QVERIFY(fx.Start({NoisePicture(QSize(64, 64), 1)}));
        QSignalSpy msgs(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
        fx.SetSys(129, "1");
        fx.Click(2010);
        QVERIFY(!fx.Visible(2031)); // no lamp, no lamp button
        // The button is hidden and cannot be clicked, so the action is triggered directly to reach
        // the message.
        QMetaObject::invokeMethod(fx.Form->Action("CameraTorchActn"), "trigger");
        QTRY_VERIFY(!msgs.isEmpty());
        QCOMPARE(msgs.first().first().toString(), QString("Gerät hat keine Lampe!"));
    }
    TPhotoFixture fx;
    fx.Torch = true;
    QVERIFY(fx.Start({NoisePicture(QSize(64, 64), 1)}));
    fx.SetSys(129, "1");
    fx.Click(2010);
    TCameraObject* cam = fx.Form->DeviceCamera();
    QVERIFY(fx.Visible(2031));
    QVERIFY(cam->TorchActive()); // the photo page switches the lamp on
    fx.Click(2031);
    QVERIFY(!cam->TorchActive());
    fx.Click(2031);
    QVERIFY(cam->TorchActive());
    QVERIFY(fx.Form->SetTab(0)); // leaving the page switches it off
    QVERIFY(!cam->TorchActive());
}

void TestPhoto::pageSwitchAndBackgroundStop() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({NoisePicture(QSize(64, 64), 1)}));
    fx.SetSys(129, "1");
    fx.Click(2010);
    TCameraObject* cam = fx.Form->DeviceCamera();
    QVERIFY(cam->IsRunning());
    QVERIFY(fx.Form->SetTab(0));
    QVERIFY(!cam->IsRunning());

    // A scan ends without result when the program goes to the background.
    auto* item = qobject_cast<TEditListBoxItemObject*>(qobject_cast<TListBoxObject*>(fx.Obj(2900))->FindItemObject("3200"));
    QTest::mouseClick(item->BarcodeBtn, Qt::LeftButton);
    QVERIFY(cam->IsRunning());
    // Emitted by hand to play the switch to the background; no real change of window is needed.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QVERIFY(!cam->IsRunning());
    QCOMPARE(fx.TabIndex(), 0);
    QVERIFY(!fx.App()->ScanDestination);
    // An idle camera ignores it: the screen stays where it is.
    QVERIFY(fx.Form->SetTab(1));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    QCOMPARE(fx.TabIndex(), 1);
}

void TestPhoto::failures() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(1600, 1200))}));
    fx.SetSys(129, "1");
    QSignalSpy msgs(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);

    // Two photos in the same second: two files, two rows.
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    QCOMPARE(fx.ExportRows(60), 2);
    const QStringList photos = fx.Photos();
    QCOMPARE(photos.size(), 2);

    // A photo folder that cannot be written: nothing stored, nothing queued.
    QVERIFY(QDir(fx.App()->FotoPath).removeRecursively());
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    QTRY_VERIFY(!msgs.isEmpty());
    // The last message counts, as the two photos before may have shown some of their own. The
    // queue still holds just their two rows.
    QCOMPARE(msgs.last().first().toString(), QString("Fehler beim Erstellen des Fotos"));
    QCOMPARE(fx.ExportRows(60), 2);
    QCOMPARE(fx.TabIndex(), 0);
    // Put back so that the final check finds an existing but empty folder: the photos went with
    // the old one, and any file in it would be new.
    QVERIFY(QDir().mkpath(fx.App()->FotoPath));

    // A picture larger than the device can hold is refused.
    QTemporaryDir lib;
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    {
        QBuffer b(&bytes);
        b.open(QIODevice::WriteOnly);
        small.save(&b, "JPG");
    }
    // FF C0 starts the JPEG frame header. After the marker come two bytes of length and one of
    // precision, then height at 5 and 6 and width at 7 and 8, high byte first: 20000 is 4E 20. The
    // file stays tiny but claims 20000 x 20000 pixels, so it has to be refused by its stated size.
    const qsizetype sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    bytes[sof + 5] = char(20000 >> 8);
    bytes[sof + 6] = char(20000 & 0xFF);
    bytes[sof + 7] = char(20000 >> 8);
    bytes[sof + 8] = char(20000 & 0xFF);
    {
        QFile f(lib.filePath("huge.jpg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const QString huge = lib.filePath("huge.jpg");
    fx.Form->SetPictureChooser([huge] { return huge; });
    // Drops the earlier messages, so that first() below is the one about this picture.
    msgs.clear();
    fx.Click(2011);
    QTRY_VERIFY(!msgs.isEmpty());
    QVERIFY(msgs.first().first().toString().contains("20000"));
    QCOMPARE(fx.ExportRows(61), 0);

    // A photo data type outside 50..79 writes nothing and returns to page 1.
    fx.Click(2010);
    // The action's tag carries the data type of the photo. It is changed after the camera page
    // opened and before the shutter, to 49, the first number below the permitted range.
    SetWidgetTag(fx.Form->Action("FotoActn"), 49);
    fx.WaitFrame();
    fx.Click(2032);
    QCOMPARE(fx.TabIndex(), 0);
    QVERIFY(fx.Photos().isEmpty());
}

// Codes in the picture do not end a photo: the live picture goes on, nothing is
// decoded, and the shutter takes a frame that was shown.
void TestPhoto::photoModeStaysLive() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({BarcodePicture("EAN-13", "4006381333931", 3, QSize(640, 480)),
                      BarcodePicture("QR Code", "PHOTO", 6, QSize(640, 480))}));
    fx.SetSys(129, "1");
    fx.SetSys(131, "1"); // shown for confirmation
    fx.Click(2010);
    TCameraObject* cam = fx.Form->DeviceCamera();
    const qint64 start = cam->FramesShown();
    QTRY_VERIFY_WITH_TIMEOUT(cam->FramesShown() > start + 10, 10000);
    QVERIFY(cam->IsRunning());
    QCOMPARE(cam->FramesDecoded(), qint64(0));
    QVERIFY(fx.Visible(1007) && fx.Visible(2032));
    fx.Click(2032);
    QVERIFY(fx.Visible(1008));
    const QStringList pending = fx.App()->GlobalValues.Get(39).split('|');
    QCOMPARE(pending.size(), 2);
    QCOMPARE(QImage(pending.at(1)).size(), QSize(640, 480));
}

void TestPhoto::previewKinds_data() {
    QTest::addColumn<int>("previewCType");
    QTest::newRow("image 900") << 900;
    QTest::newRow("panel 399") << 399;
}

// Both kinds of camera page show the live picture and the photo to confirm.
void TestPhoto::previewKinds() {
    QFETCH(int, previewCType);
    TPhotoFixture fx(previewCType);
    QVERIFY(fx.Start({Marked(QSize(640, 480))}));
    fx.SetSys(129, "1");
    fx.SetSys(131, "1");
    TDefaultImageControl* preview = fx.Preview();
    QVERIFY(preview);
    fx.Click(2010);
    QTRY_COMPARE_WITH_TIMEOUT(preview->Bitmap().size(), QSize(640, 480), 10000);
    QVERIFY(WhiteAt(preview->Bitmap(), 0.05, 0.05));
    fx.Click(2032);
    QVERIFY(fx.Visible(1008));
    QVERIFY(!fx.Form->DeviceCamera()->IsRunning());
    QCOMPARE(preview->Bitmap().size(), QSize(640, 480));
    fx.Click(2034); // turned: the preview shows the photo file
    QCOMPARE(preview->Bitmap().size(), QSize(480, 640));
}

// Without a camera the buttons say so; the scan leaves the field as it was.
void TestPhoto::noCamera() {
    TPhotoFixture fx;
    fx.NoCamera = true;
    QVERIFY(fx.Start({Marked(QSize(64, 64))}));
    QVERIFY(!fx.Form->DeviceCamera()->HasCaptureSource());
    QSignalSpy msgs(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    auto* item = qobject_cast<TEditListBoxItemObject*>(qobject_cast<TListBoxObject*>(fx.Obj(2900))->FindItemObject("3200"));
    QVERIFY(item && item->BarcodeBtn && item->EditListBoxItem);
    TDefaultEdit* edit = item->EditListBoxItem->Edit;
    edit->setFocus();
    QTest::keyClicks(edit, "12345");
    QTest::mouseClick(item->BarcodeBtn, Qt::LeftButton, {}, item->BarcodeBtn->rect().center());
    QTRY_COMPARE(msgs.size(), 1);
    QCOMPARE(msgs.last().first().toString(), QString("Gerät hat keine Kamera!"));
    QCOMPARE(edit->text(), QString("12345"));
    QCOMPARE(fx.TabIndex(), 0);
    QVERIFY(!fx.App()->ScanDestination);
    fx.SetSys(129, "1");
    fx.Click(2010);
    QTRY_COMPARE(msgs.size(), 2);
    QCOMPARE(msgs.last().first().toString(), QString("Gerät hat keine Kamera!"));
    QCOMPARE(fx.TabIndex(), 0);
}

// The device is set to a camera program (129 not "1") with its pictures kept as
// they are (48 "1"), but none is configured: the in-app camera stands in, and
// its frames are reduced like every in-app photo.
void TestPhoto::inAppCameraStandingIn() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(1600, 1200))}));
    // A portal value: compressed hex.
    QVERIFY(ExecOn(fx.Dir.filePath("work.sdb"),
                   QString("INSERT OR REPLACE INTO SysData (Id, SysValue) VALUES (48, '%1')").arg(CompressTextToHex("1"))));
    fx.SetSys(129, "0");
    QCOMPARE(fx.App()->GetSysValue(48), QString("1"));
    QVERIFY(fx.Form->DeviceCamera()->CameraApp.trimmed().isEmpty());
    fx.Click(2010);
    QCOMPARE(fx.TabIndex(), 1);
    fx.WaitFrame();
    fx.Click(2032);
    QCOMPARE(fx.Photos().size(), 1);
    QCOMPARE(QImage(fx.App()->FotoPath + fx.Photos().first()).size(), QSize(800, 600));
}

// A confirmed photo that cannot be stored stays pending on its page, with a message.
void TestPhoto::confirmedPhotoNotStored() {
    TPhotoFixture fx;
    QVERIFY(fx.Start({Marked(QSize(640, 480))}));
    fx.SetSys(129, "1");
    fx.SetSys(131, "1");
    QSignalSpy msgs(fx.Form->MessagePopup(), &TMessagePopup::MessageShown);
    fx.Click(2010);
    fx.WaitFrame();
    fx.Click(2032);
    const QString pending = fx.App()->GlobalValues.Get(39);
    const QString file = pending.section('|', 1);
    QVERIFY(QFile::exists(file));
    QVERIFY(ExecOn(fx.Dir.filePath("work.sdb"),
                   "CREATE TRIGGER refuse BEFORE INSERT ON MExport BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    fx.Click(2033);
    QTRY_VERIFY(!msgs.isEmpty());
    QCOMPARE(msgs.last().first().toString(), QString("Fehler beim Erstellen des Fotos"));
    QCOMPARE(fx.TabIndex(), 1);
    QCOMPARE(fx.App()->GlobalValues.Get(39), pending);
    QVERIFY(QFile::exists(file));
    // Once the database takes it again, the same photo is stored.
    QVERIFY(ExecOn(fx.Dir.filePath("work.sdb"), "DROP TRIGGER refuse"));
    fx.Click(2033);
    QCOMPARE(fx.TabIndex(), 0);
    QCOMPARE(fx.Queued(60), file + "||"); // no position, not uploaded yet
}

// A screen with more pages (details with three pages) shown before: back on the
// order screen, the scan opens this screen's own last page, the camera page.
void TestPhoto::cameraPageAfterScreenWithMorePages() {
    TPhotoFixture fx;
    int p = 100;
    fx.Import.AddDefinition(Row(++p, 100, {"Align=Client"}, 0, 210));
    for (int page : {201, 202, 203})
        fx.Import.AddDefinition(Row(++p, page, {"Parent=100"}, 0, 210));
    fx.Import.AddDefinition(Row(++p, 1010, {"Parent=203", "Text=Dritte Seite"}, 0, 210));
    QVERIFY(fx.Start({BarcodePicture("EAN-13", "4006381333931", 3, QSize(640, 480))}));
    fx.App()->Mask = 210;
    fx.Form->SetForm();
    auto* tc = qobject_cast<TTabControlObject*>(fx.Obj(100));
    QVERIFY(tc);
    QCOMPARE(tc->GetTabCount(), 3);
    fx.Build(); // the order screen again: two pages
    QCOMPARE(tc->GetTabCount(), 2);
    QCOMPARE(fx.TabIndex(), 0);
    auto* item = qobject_cast<TEditListBoxItemObject*>(qobject_cast<TListBoxObject*>(fx.Obj(2900))->FindItemObject("3200"));
    QVERIFY(item && item->BarcodeBtn);
    QTest::mouseClick(item->BarcodeBtn, Qt::LeftButton, {}, item->BarcodeBtn->rect().center());
    QCOMPARE(fx.TabIndex(), 1);
    QVERIFY(fx.Visible(1006));
    QTRY_COMPARE_WITH_TIMEOUT(item->EditListBoxItem->Edit->text(), QString("4006381333931"), 10000);
    QCOMPARE(fx.TabIndex(), 0);
}

// A button pressed on an earlier visit of a screen (to a sub-screen, left again
// with Back) does not set the next screen when another button is pressed later.
void TestPhoto::buttonOfAnEarlierVisitCountsNoMore() {
    TPhotoFixture fx;
    fx.Import.AddDefinition(Row(50, 2020, {"Parent=201", "Align=Bottom", "Text=Details", "Next=210"}));
    fx.Import.AddDefinition(Row(1, 2001, {"Align=Bottom", "Text=Zurück"}, 0, 210));
    QVERIFY(fx.Start({Marked(QSize(64, 64))}));
    fx.Click(2020);
    QTRY_COMPARE(fx.App()->Mask.load(), 210);
    QTRY_VERIFY(fx.Visible(2001));
    fx.Click(2001);
    QTRY_COMPARE(fx.App()->Mask.load(), 200);
    QTRY_VERIFY(fx.Visible(2002));
    fx.Form->SetThreadWaitTime(0);
    fx.Click(2002); // "Weiter": this screen again
    QTest::qWait(300);
    QCOMPARE(fx.App()->Mask.load(), 200);
}

// Widgets and mouse clicks need a full QApplication.
QTEST_MAIN(TestPhoto)
#include "tst_photo.moc"
