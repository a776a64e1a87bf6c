// The client's own start (the program's main, unchanged) with a watcher that
// prints "PAINTED <ms>" once the start screen has been painted on the display,
// then ends the process at once. Used by bench_startup; not a product binary.
#include "app/graphicssetup.h"
#include "app/mobileform.h"
#include "controls/listboxobject.h"
#include "controls/listitemobject.h"
#include "core/mappobject.h"
#include "widgets/defaultwebbrowser.h"
#include "widgets/listboxitems.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

QElapsedTimer gSinceMain;

// The start screen is up: no setup screen, no order open, nothing queued, and the
// order list's menu entry (3120) is visible.
bool OnStartScreen(TDefaultMobileForm& form) {
    TMAppObject* app = form.MAppObject();
    if (!app || app->Application != 0 || app->Mask != 0 || form.NextFormActionIsRunning() ||
        form.PendingScreenOperations() != 0)
        return false;
    auto* list = qobject_cast<TListBoxObject*>(app->ControlList.Find(2900));
    TListBoxItemObject* orders = list ? list->FindItemObject(QStringLiteral("3120")) : nullptr;
    return orders && orders->Item() && orders->Item()->isVisible();
}

class TPaintWatch : public QObject {
public:
    explicit TPaintWatch(TDefaultMobileForm& form) : Form(form) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && !Seen && o->isWidgetType() && OnStartScreen(Form)) {
            Seen = true;
            // After this paint has been delivered and flushed to the display.
            QTimer::singleShot(0, [] {
                std::printf("PAINTED %lld\n", static_cast<long long>(gSinceMain.elapsed()));
                std::fflush(stdout);
                _exit(0);
            });
        }
        return false;
    }
    TDefaultMobileForm& Form;
    bool Seen = false;
};

} // namespace

int main(int argc, char* argv[]) {
    gSinceMain.start();
    PrepareGraphicsBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamberMobile"));
    TMobileForm form;
    TDefaultWebBrowser::UseWebViewModule(form.MAppObject()->DBDataPath);
    TPaintWatch watch(form);
    app.installEventFilter(&watch);
    form.show();
    return QApplication::exec();
}
