// Test-only program: the message of an order whose photo is missing when it is
// finished, as the X server shows it. Run under Xvfb:
//   xvfb-run -a -s "-screen 0 640x700x24" datapath_screenshots <output dir>
// It writes missing-photo.png (the window, cut from `import -window root`).
#include "app/mobileform.h"
#include "controls/controlobject.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "support/importfixture.h"
#include "widgets/messagepopup.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Builds one definition row for application 0, the application main selects before it shows the
// mask. Params are Key=Value strings.
TDefinitionRow Row(int mask, int position, int cType, const QStringList& params, int dType = 0) {
    TDefinitionRow r;
    r.Application = 0;
    r.Mask = mask;
    r.Position = position;
    r.CType = cType;
    r.DType = dType;
    r.Params = params;
    return r;
}

// A click where the widget shows in the window, as the window system delivers it.
void ClickOn(TMobileForm& form, QWidget* w) {
    // Works only for a widget embedded in the form's scene: the proxy wanted is the one whose
    // widget is w itself or an ancestor of it.
    auto* view = form.findChild<QGraphicsView*>();
    QGraphicsProxyWidget* proxy = nullptr;
    for (QGraphicsItem* item : view->scene()->items()) {
        auto* p = dynamic_cast<QGraphicsProxyWidget*>(item);
        if (p && p->widget() && (p->widget() == w || p->widget()->isAncestorOf(w)))
            proxy = p;
    }
    // The centre of w goes through four coordinate systems: embedded widget, scene, viewport,
    // window. Skipping one would shift the click as soon as the view is scrolled or scaled.
    const QPoint inEmbedded = w->mapTo(proxy->widget(), w->rect().center());
    const QPoint inView = view->mapFromScene(proxy->mapToScene(QPointF(inEmbedded)));
    // Sent to the window handle and not to w, so the click has to find its way through the view
    // and the proxy.
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, view->viewport()->mapTo(form.window(), inView));
}

} // namespace

// Returns 2 without an output folder, 1 when a step fails and 0 once the picture has been taken.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: datapath_screenshots <output dir>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir dir;
    TImportFixture fx;
    fx.SetSysValue(1, "7");
    fx.SetSysValue(5, "1");
    fx.AddDefinition(Row(260, 1, 300, {"Align=MostTop", "Height=48", "Color=135,206,250"}));
    fx.AddDefinition(Row(260, 2, 1000,
                         {"Parent=300", "Align=Client", "TextAlign=Center", "VertTextAlign=Center", "FontSize=16",
                          "FontStyle=bold", "Text=Auftrag 5"}));
    // The rows below name this one as their parent by its type, 2900, not by its position, 5.
    fx.AddDefinition(Row(260, 5, 2900, {"Align=Client"}));
    fx.AddDefinition(
        Row(260, 6, 3000, {"Parent=2900", "TextAlign=Center", "Color=255,255,224", "Text=Zählerwechsel Hauptstraße 12"}));
    fx.AddDefinition(Row(260, 7, 3200, {"Parent=2900", "Color=240,255,255", "LabelText=Neuer Zählerstand:",
                                        "EditText=04711", "EditFontSize=20"},
                         11));
    fx.AddDefinition(Row(260, 8, 3201, {"Parent=2900", "Color=240,255,255", "LabelText=Plombe:",
                                        "EditText=A-33817", "EditFontSize=20"},
                         12));
    fx.AddDefinition(Row(260, 9, 3001, {"Parent=2900", "Color=127,255,212", "Text=15 Fotos aufgenommen"}));
    // Next=52 is the command mask that finishes an order, so a click on this item starts the check
    // for the photos.
    fx.AddDefinition(Row(260, 10, 3102, {"Parent=2900", "Text=Abschließen", "Image=ok", "Next=52"}));
    fx.AddDefinition(Row(100, 1, 1001, {"Text=Aufträge"}));
    QString error;
    if (!fx.Build(dir.filePath("import.sdb"), &error)) {
        std::fprintf(stderr, "fixture: %s\n", qPrintable(error));
        return 1;
    }
    {
        // The block ends the work database object before the form starts on the same folder.
        TMobileDB work(dir.filePath("work.sdb"));
        work.CreateWorkDB();
        work.Disconnect();
    }
    TFormOptions o;
    o.DataDir = dir.path();
    o.Sleeper = std::make_shared<TNoSleeper>();
    // The form does not start the application by itself; order, application and mask are set by
    // hand below.
    o.StartApp = false;
    o.ShowWindow = true;
    TMobileForm form(o);
    form.SetThreadWaitTime(0);
    form.show();
    TMAppObject* a = form.MAppObject();
    a->MOrder = 5;
    form.OpenOrCloseDBs(true);
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The number is padded to two digits, so i = 0 gives 270102120000.jpg and i = 14 gives
    // 270102120014.jpg. Each file is also recorded under data type 55, which makes the 15 photos
    // the text above speaks of.
    for (int i = 0; i < 15; ++i) {
        const QString file = a->FotoPath + QString("2701021200%1.jpg").arg(i, 2, 10, QChar('0'));
        picture.save(file, "JPG", 70);
        a->SetMData(55, file);
    }
    // Removed only after it was recorded (i = 11), so the order still refers to a file that is no
    // longer there.
    QFile::remove(a->FotoPath + "270102120011.jpg"); // lost (an SD card swapped, a clean-up tool)
    form.OpenOrCloseDBs(false);
    a->Application = 0;
    // Application and mask have to be set before SetForm, which builds the screen from them.
    a->Mask = 260;
    form.SetForm();
    QTest::qWait(800);
    // The finish item: a click on its button, as the finger gives it.
    TControlObject* finish = form.GetControlObject(3102, 2900);
    QAbstractButton* button = finish ? finish->Control->findChild<QAbstractButton*>() : nullptr;
    if (!button) {
        std::fprintf(stderr, "no finish button (%s)\n", finish ? finish->metaObject()->className() : "no object");
        return 1;
    }
    ClickOn(form, button);
    // Waits at most 200 times 20 ms, 4 seconds, and goes on as soon as the popup is visible.
    for (int i = 0; i < 200 && !form.MessagePopup()->isVisible(); ++i)
        QTest::qWait(20);
    QTest::qWait(1200); // the popup has faded in
    const QString full = QDir(out).filePath("missing-photo-full.png");
    // A value other than 0 also covers the case that import could not be started at all.
    if (QProcess::execute("import", {"-window", "root", full}) != 0)
        return 1;
    const QRect frame = form.frameGeometry();
    QImage shot(full);
    // The root picture starts at the screen's origin, so the window's screen coordinates serve as
    // the cut. geometry() leaves out the window frame, unlike the frame rectangle printed below.
    shot.copy(QRect(form.geometry().topLeft(), form.geometry().size())).save(QDir(out).filePath("missing-photo.png"));
    QFile::remove(full);
    std::printf("saved missing-photo.png (window %d,%d %dx%d; order still open: %d, mask %d)\n", frame.x(), frame.y(),
                frame.width(), frame.height(), a->MOrder.load(), a->Mask.load());
    return 0;
}
