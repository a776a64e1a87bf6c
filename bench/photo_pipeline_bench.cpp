// A 4000×3000 photo to the reduced (800 pixels), turned JPEG in Fotos/ and its
// queue row, through the real main form, two ways:
// - from the picture library (a JPEG file: the library button, the confirmation
//   page, "Übernehmen"), against the same decode, scaling, turn and encoding done
//   bare with Qt, once with a full decode and once with libjpeg's scaled decode
//   (QImageReader::setScaledSize);
// - from the camera (the camera page shows the 4000×3000 frame, "Auslösen"),
//   against the same scaling, turn and encoding of that frame done bare with Qt
//   (turned first, then reduced, and reduced first, then turned).
// Prints the medians, the ratio to the faster reference and the memory peak of
// each next to the size of one decoded picture. The form turns by half a turn
// here (SysData 132 on a landscape screen), so the turn is part of every path.
// Usage: bench_photo_pipeline [runs]   (default 7)
#include "app/mobileform.h"
#include "controls/controlobject.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "device/camera.h"
#include "device/camerasource.h"
#include "support/importfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using Bench::Median;
using Bench::StatusKb;
using Bench::ResetPeak;

constexpr int kResolution = 800;




// A camera-like picture: gradients, shapes and noise, so that it compresses as a photo does.
QImage CameraPicture(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), size.height());
    g.setColorAt(0, QColor(40, 70, 110));
    g.setColorAt(1, QColor(200, 180, 140));
    p.fillRect(img.rect(), g);
    QRandomGenerator rng(7);
    for (int i = 0; i < 400; ++i) {
        p.setBrush(QColor::fromRgb(rng.generate()));
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(rng.bounded(size.width()), rng.bounded(size.height())), rng.bounded(20, 300),
                      rng.bounded(20, 300));
    }
    p.end();
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(rng.bounded(24)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                           std::clamp(qBlue(c) + n, 0, 255));
        }
    }
    return img;
}

TDefinitionRow Row(int position, int cType, const QStringList& params, int dType = 0) {
    TDefinitionRow r;
    r.Mask = 200;
    r.Position = position;
    r.CType = cType;
    r.DType = dType;
    r.Params = params;
    return r;
}

// The angle the form turns a photo by on this screen with SysData 132 "1".
int FormAngle() {
    const QScreen* s = QGuiApplication::primaryScreen();
    const QSize desk = s ? s->geometry().size() : QSize(1, 0);
    return desk.height() > desk.width() ? 90 : 180;
}


bool WriteJpeg(const QImage& img, const QString& file) {
    QImageWriter w(file, "jpg");
    w.setQuality(70);
    return w.write(img);
}

// The camera frame done bare: turned and reduced in either order, then encoded.
double BareFrame(const QImage& frame, const QString& out, bool reduceFirst, long& peakKb) {
    const long base = ResetPeak();
    QElapsedTimer t;
    t.start();
    QImage img = frame;
    const QTransform turn = QTransform().rotate(FormAngle());
    if (reduceFirst) {
        img = img.scaled(kResolution, kResolution, Qt::KeepAspectRatio, Qt::SmoothTransformation).transformed(turn);
    } else {
        img = img.transformed(turn).scaled(kResolution, kResolution, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    if (!WriteJpeg(img, out))
        return -1;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    peakKb = StatusKb("VmHWM:") - base;
    return ms;
}

double Bare(const QString& picture, const QString& out, bool scaledDecode, long& peakKb) {
    const long base = ResetPeak();
    QElapsedTimer t;
    t.start();
    QImageReader reader(picture);
    reader.setAutoTransform(true);
    if (scaledDecode) {
        const QSize size = reader.size();
        reader.setScaledSize(size.scaled(kResolution, kResolution, Qt::KeepAspectRatio));
    }
    QImage img = reader.read();
    const int angle = FormAngle();
    if (angle != 0)
        img = img.transformed(QTransform().rotate(angle));
    if (std::max(img.width(), img.height()) > kResolution)
        img = img.scaled(kResolution, kResolution, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!WriteJpeg(img, out))
        return -1;
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    peakKb = StatusKb("VmHWM:") - base;
    return ms;
}

struct TForm {
    QTemporaryDir Dir;
    std::unique_ptr<TMobileForm> Form;
    bool Start() {
        TImportFixture fx;
        fx.SetSysValue(1, QStringLiteral("7"));
        fx.SetSysValue(5, QStringLiteral("1"));
        int p = 0;
        fx.AddDefinition(Row(++p, 100, {"Align=Client"}));
        fx.AddDefinition(Row(++p, 201, {"Parent=100"}));
        fx.AddDefinition(Row(++p, 202, {"Parent=100"}));
        fx.AddDefinition(Row(++p, 2010, {"Parent=201", "Align=Bottom", "Action=Foto", "Text=Foto"}, 60));
        fx.AddDefinition(Row(++p, 2011, {"Parent=201", "Align=Bottom", "Action=PhotoFromLibrary", "Text=Album"}, 61));
        fx.AddDefinition(Row(++p, 900, {"Parent=202", "Align=Client"}));
        fx.AddDefinition(Row(++p, 1007, {"Parent=202", "Align=Top", "Text=Foto aufnehmen"}));
        fx.AddDefinition(Row(++p, 1008, {"Parent=202", "Align=Top", "Text=Foto übernehmen?"}));
        fx.AddDefinition(Row(++p, 2032, {"Parent=202", "Align=Bottom", "Action=CameraClick", "Text=Auslösen"}));
        fx.AddDefinition(Row(++p, 2033, {"Parent=202", "Align=Bottom", "Action=FotoSave", "Text=Übernehmen"}));
        if (!fx.Build(Dir.filePath(QStringLiteral("import.sdb"))))
            return false;
        {
            TMobileDB work(Dir.filePath(QStringLiteral("work.sdb")));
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
        TMAppObject* app = Form->MAppObject();
        Form->OpenOrCloseDBs(true);
        app->SetSysValue(132, QStringLiteral("1")); // the other way round: half a turn here
        app->SetSysValue(129, QStringLiteral("1")); // the in-app camera
        Form->OpenOrCloseDBs(false);
        app->MOrder = 5;
        app->PhotoResolution = kResolution;
        app->Application = 0;
        app->Mask = 200;
        Form->SetForm();
        return Widget(2011) != nullptr;
    }
    QWidget* Widget(int cType) const {
        TControlObject* o = Form->MAppObject()->ControlList.Find(cType);
        return o ? o->GetControl() : nullptr;
    }
    void Click(int cType) {
        QWidget* w = Widget(cType);
        if (w)
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    int Queued(int dType) {
        Form->OpenOrCloseDBs(true);
        const QString n = Form->MAppObject()->DB0->ExecSQLScalar(
            QStringLiteral("SELECT COUNT(*) FROM MExport WHERE DType=%1").arg(dType));
        Form->OpenOrCloseDBs(false);
        return n.toInt();
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    QTemporaryDir tmp;
    const QString picture = tmp.filePath(QStringLiteral("library.jpg"));
    {
        QImageWriter w(picture, "jpg");
        w.setQuality(92);
        if (!w.write(CameraPicture(QSize(4000, 3000))))
            return 1;
    }
    const double decodedMb = 4000.0 * 3000 * 4 / (1 << 20);

    // The camera shows the same picture, decoded, as its frame.
    QTemporaryDir frames;
    const QImage frame = QImage(picture).convertToFormat(QImage::Format_RGB32);
    if (!frame.save(frames.filePath(QStringLiteral("frame.png"))))
        return 1;
    const QString framesDir = frames.path();
    TCameraObject::SetSourceFactory(
        [framesDir] { return std::unique_ptr<TCameraSource>(std::make_unique<TFileFrameSource>(framesDir, 10)); });

    TForm form;
    if (!form.Start()) {
        std::fprintf(stderr, "the photo screen was not built\n");
        return 1;
    }
    form.Form->SetPictureChooser([picture] { return picture; });

    std::vector<double> ours, full, scaled;
    std::vector<long> oursPeak, fullPeak, scaledPeak;
    for (int i = 0; i < runs; ++i) {
        long peak = 0;
        full.push_back(Bare(picture, tmp.filePath(QStringLiteral("full.jpg")), false, peak));
        fullPeak.push_back(peak);
        scaled.push_back(Bare(picture, tmp.filePath(QStringLiteral("scaled.jpg")), true, peak));
        scaledPeak.push_back(peak);

        const int before = form.Queued(61);
        const long base = ResetPeak();
        QElapsedTimer t;
        t.start();
        form.Click(2011);  // the library picture, reduced and turned, shown for confirmation
        form.Click(2033);  // "Übernehmen": its queue row
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        oursPeak.push_back(StatusKb("VmHWM:") - base);
        if (form.Queued(61) != before + 1) {
            std::fprintf(stderr, "the photo was not queued\n");
            return 1;
        }
        ours.push_back(ms);
        QTest::qWait(20);
    }

    // The camera: the page with the live picture, then the shutter, runs times.
    std::vector<double> cam, turnFirst, reduceFirst;
    std::vector<long> camPeak, turnFirstPeak, reduceFirstPeak;
    for (int i = 0; i < runs; ++i) {
        long peak = 0;
        turnFirst.push_back(BareFrame(frame, tmp.filePath(QStringLiteral("turned.jpg")), false, peak));
        turnFirstPeak.push_back(peak);
        reduceFirst.push_back(BareFrame(frame, tmp.filePath(QStringLiteral("reduced.jpg")), true, peak));
        reduceFirstPeak.push_back(peak);

        form.Click(2010); // the camera page
        TCameraObject* camera = form.Form->DeviceCamera();
        if (!camera) {
            std::fprintf(stderr, "no camera page\n");
            return 1;
        }
        const qint64 shown = camera->FramesShown();
        QElapsedTimer wait;
        wait.start();
        while (camera->FramesShown() < shown + 2 && wait.elapsed() < 20000)
            QTest::qWait(5);
        const int before = form.Queued(60);
        const long base = ResetPeak();
        QElapsedTimer t;
        t.start();
        form.Click(2032); // "Auslösen": reduced, turned, written and queued
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        camPeak.push_back(StatusKb("VmHWM:") - base);
        if (form.Queued(60) != before + 1) {
            std::fprintf(stderr, "the camera photo was not queued\n");
            return 1;
        }
        cam.push_back(ms);
        QTest::qWait(20);
    }
    const double mo = Median(ours), mf = Median(full), ms = Median(scaled);
    const double best = std::min(mf, ms);
    auto mb = [](const std::vector<long>& v) { return static_cast<double>(*std::max_element(v.begin(), v.end())) / 1024; };
    std::printf("library photo 4000x3000 JPEG (%.1f MB) to %d pixels, median of %d (one decoded picture: %.0f MB)\n",
                static_cast<double>(QFile(picture).size()) / 1e6, kResolution, runs, decodedMb);
    std::printf("  ours (form, file and queue row)   %8.1f ms   peak +%.0f MB\n", mo, mb(oursPeak));
    std::printf("  bare Qt, full decode              %8.1f ms   peak +%.0f MB\n", mf, mb(fullPeak));
    std::printf("  bare Qt, scaled decode            %8.1f ms   peak +%.0f MB\n", ms, mb(scaledPeak));
    std::printf("  ratio to the faster reference     %8.2fx\n", mo / best);
    const double mc = Median(cam), mt = Median(turnFirst), mrf = Median(reduceFirst);
    std::printf("camera frame 4000x3000 to %d pixels, median of %d\n", kResolution, runs);
    std::printf("  ours (shutter, file and queue row) %7.1f ms   peak +%.0f MB\n", mc, mb(camPeak));
    std::printf("  bare Qt, turned then reduced      %8.1f ms   peak +%.0f MB\n", mt, mb(turnFirstPeak));
    std::printf("  bare Qt, reduced then turned      %8.1f ms   peak +%.0f MB\n", mrf, mb(reduceFirstPeak));
    std::printf("  ratio to the faster reference     %8.2fx\n", mc / std::min(mt, mrf));
    TCameraObject::SetSourceFactory({});
    return 0;
}
