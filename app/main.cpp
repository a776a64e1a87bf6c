// Program entry: the one main window, then the message loop.
#include "app/graphicssetup.h"
#include "app/mobileform.h"
#include "core/mappobject.h"
#include "widgets/defaultwebbrowser.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    PrepareGraphicsBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamberMobile"));
    TMobileForm form;
    // Web pages render in the program; file: pages only from the data folder.
    TDefaultWebBrowser::UseWebViewModule(form.MAppObject()->DBDataPath);
    form.show();
    return QApplication::exec();
}
