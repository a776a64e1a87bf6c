// Program entry: the deployment settings checked, the one main window, then the
// message loop.
#include "app/graphicssetup.h"
#include "app/mobileform.h"
#include "core/mappobject.h"
#include "core/settingscheck.h"
#include "widgets/defaultwebbrowser.h"

#include <QApplication>
#include <QTimer>
#include <QMessageBox>
#include <cstdio>

int main(int argc, char* argv[]) {
    PrepareGraphicsBeforeApplication();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamberMobile"));
    // A wrong setting stops the start with its reason instead of running on a
    // default the administrator did not choose.
    const QStringList problems = CheckDeploymentSettings();
    if (!problems.isEmpty()) {
        const QString text = QStringLiteral("Ungültige Einstellungen:\n") + problems.join(QLatin1Char('\n'));
        std::fprintf(stderr, "tamber-mobile: %s\n", qPrintable(text));
        std::fflush(stderr);
        QMessageBox::critical(nullptr, QStringLiteral("Tamber Mobile"), text);
        return 2;
    }
    TMobileForm form;
    if (!form.MAppObject()->OwnsDataFolder()) {
        // Another instance holds the data folder: the window says so, and nothing
        // of the folder is opened. Without a screen to show it on, the message
        // goes to the error output only; on a screen the window closes by itself
        // after a while.
        std::fprintf(stderr, "%s %s\n", qPrintable(TDefaultMobileForm::AlreadyRunningTitle()),
                     qPrintable(TDefaultMobileForm::AlreadyRunningText()));
        const QString platform = QGuiApplication::platformName();
        if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
            return 3;
        form.show();
        QTimer::singleShot(20000, &form, &QWidget::close);
        QApplication::exec();
        return 3;
    }
    // Web pages render in the program; file: pages only from the data folder.
    TDefaultWebBrowser::UseWebViewModule(form.MAppObject()->DBDataPath);
    form.show();
    return QApplication::exec();
}
