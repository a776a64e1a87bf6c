// Test-only program: runs the client window against the in-process reference
// portal with the demo scenario and saves screenshots of the registration
// screen, the order list three levels down, the fault-service order screen with
// every item kind filled, a signed signature and the configuration list.
// Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1280x1024x24" lists_screenshots <source dir> <output dir>
#include "app/configlist.h"
#include "app/mobileform.h"
#include "app/setupscreens.h"
#include "controls/inputitemobjects.h"
#include "controls/listboxobject.h"
#include "controls/signatureitemobject.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "portal/portalserver.h"
#include "widgets/datetimeedit.h"
#include "widgets/defaultcalendar.h"
#include "widgets/defaultedit.h"
#include "widgets/defaultlabel.h"
#include "widgets/defaultlistbox.h"
#include "widgets/defaultmemo.h"
#include "widgets/inputlistitems.h"
#include "widgets/listboxitems.h"
#include "widgets/messagepopup.h"
#include "widgets/signumbox.h"
#include "widgets/simplewidgets.h"
#include "widgets/widgettags.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <cstdio>

namespace {

TMobileForm* gForm = nullptr;
QString gOut;

void Idle(int ms = 15000) {
    QElapsedTimer t;
    t.start();
    int quiet = 0;
    while (t.elapsed() < ms && quiet < 10) {
        QTest::qWait(20);
        quiet = (gForm->PendingScreenOperations() == 0 && !ConfigList::CommandRunning()) ? quiet + 1 : 0;
    }
    QTest::qWait(150);
}

void Dump(QWidget* w, int d) {
    std::printf("%s%s tag=%d vis=%d geo=%d,%d %dx%d\n", qPrintable(QString(d * 2, ' ')), w->metaObject()->className(),
                WidgetTag(w), w->isVisible(), w->x(), w->y(), w->width(), w->height());
    for (QWidget* c : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (d < 5)
            Dump(c, d + 1);
}

void Shot(const QString& name) {
    Idle();
    // Messages ("Bitte warten...") are gone before the picture is taken.
    for (int i = 0; i < 400 && gForm->MessagePopup()->isVisible(); ++i)
        QTest::qWait(25);
    if (qEnvironmentVariableIsSet("LISTS_DUMP"))
        Dump(gForm->FormBackground(), 0);
    gForm->grab().save(QDir(gOut).filePath(name));
    std::printf("saved %s\n", qPrintable(name));
}

TListBoxObject* List() {
    return qobject_cast<TListBoxObject*>(gForm->GetControlObject(2900, 0));
}

template <class T> T* Item(const char* key) {
    return qobject_cast<T*>(List()->FindItemObject(QString::fromLatin1(key)));
}

void Click(const QString& captionStart) {
    TDefaultListBox* l = List()->ListBox;
    for (int i = 0; i < l->Count(); ++i)
        if (auto* c = qobject_cast<TClickListBoxItem*>(l->Item(i));
            c && c->ClientLabel->text().startsWith(captionStart)) {
            c->RightButton->click();
            Idle();
            return;
        }
    std::printf("no item %s\n", qPrintable(captionStart));
}

void Show(int mask) {
    gForm->MAppObject()->Mask = mask;
    gForm->SetFormByThread(0, false);
    Idle();
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: lists_screenshots <source dir> <output dir>\n");
        return 2;
    }
    gOut = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(gOut);
    QTemporaryDir dir;
    TPortalOptions po;
    po.DataDir = dir.filePath("portal");
    po.ScenarioDir = QString::fromLocal8Bit(argv[1]) + "/scenarios/demo";
    po.AutoApprove = true;
    po.LogToStderr = false;
    TPortalServer portal(po);
    if (!portal.start())
        return 1;
    qputenv("TAMBER_PORTAL_URL", portal.baseUrl().toUtf8());

    TFormOptions o;
    o.DataDir = dir.filePath("data");
    o.Sleeper = std::make_shared<TNoSleeper>();
    TMobileForm form(o);
    gForm = &form;
    form.show();
    Idle();
    // The form sizes its screen from the view's viewport, which its layout
    // resizes only after the window's own resize: resize once more.
    form.resize(form.width() + 1, form.height());
    Idle();
    form.resize(form.width() - 1, form.height());
    Idle();

    // Registration screen with the form filled in.
    Item<TEditListBoxItemObject>("3200")->EditListBoxItem->Edit->setText("Erika Muster");
    Item<TEditListBoxItemObject>("3201")->EditListBoxItem->Edit->setText("Muster Haustechnik GmbH");
    Shot("registration.png");
    SetupScreens::RunSetupCommand(form, 3196); // the request (approved at once by this portal)
    Idle();
    Shot("registration-sent.png");
    SetupScreens::RunSetupCommand(form, 3196); // the download
    Idle();
    TMAppObject* a = form.MAppObject();

    // The order list three levels down: town, street, kind of work.
    a->GlobalValues.Set(30, QString());
    Show(120);
    Shot("orderlist-top.png");
    Click("Dresden");
    Click("Wilsdruffer");
    Click("Störung");
    Shot("orderlist-three-levels.png");

    // The fault-service order: every item kind, filled.
    Click("Wilsdruffer Straße 12");
    Item<TEditListBoxItemObject>("3200")->EditListBoxItem->Edit->setText("F28");
    Item<TEditListBoxItemObject>("3201")->EditListBoxItem->Edit->setText("1,2");
    Item<TComboBoxListBoxItemObject>("3400")->ComboBoxListBoxItem->ComboBox->setCurrentIndex(1);
    Item<TRadioListBoxItemObject>("3501")->RadioListBoxItem->RBClick();
    Item<TCheckListBoxItemObject>("3600")->CheckListBoxItem->CBClick();
    Item<TMemoListBoxItemObject>("3300")->MemoListBoxItem->Memo->SetText(
        "Umwälzpumpe blockiert, gelöst und entlüftet. Druck nachgefüllt.");
    Item<TDateTimeEditListBoxItemObject>("3700")->DateTimeEditListBoxItem->DateTimeEdit->SetDateTime(
        QDateTime(QDate::currentDate().addDays(14), QTime(10, 30)));
    Shot("order-items-1.png");
    List()->ListBox->SetVerticalScrollPosition(520);
    Shot("order-items-2.png");
    List()->ListBox->SetVerticalScrollPosition(1100);
    Shot("order-items-3.png");

    // Services, then the signature.
    Show(210);
    TDefaultListBox* l = List()->ListBox;
    for (int i : {0, 1, 3})
        if (auto* c = qobject_cast<TCheckListBoxItem*>(l->Item(i)))
            c->CBClick();
    Shot("services.png");
    Show(290);
    auto* sig = Item<TSignumBoxListBoxItemObject>("3900");
    Idle();
    TSignumBox* pad = sig->SignumBoxListBoxItem->SignumBox;
    const double w = pad->width(), h = pad->height();
    pad->PenDown(QPointF(w * 0.15, h * 0.6));
    for (int k = 1; k <= 40; ++k) {
        const double x = w * (0.15 + 0.6 * k / 40.0);
        const double y = h * (0.6 - 0.18 * std::sin(k / 3.0) * (k % 7 ? 1 : -1));
        pad->PenMove(QPointF(x, y));
    }
    pad->PenUp();
    pad->update();
    Shot("signature.png");

    // Configuration list: the first configuration stored, the device enrolled again.
    a->ChangeDB(-1);
    form.InitApp(127);
    Idle();
    SetupScreens::RunSetupCommand(form, 3193);
    Idle();
    Show(170);
    Shot("configurations.png");
    form.close();
    portal.stop();
    return 0;
}
