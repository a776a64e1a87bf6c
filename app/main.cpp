// Program entry: the one main window, then the message loop.
#include "app/mobileform.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("TamberMobile"));
    TMobileForm form;
    form.show();
    return QApplication::exec();
}
