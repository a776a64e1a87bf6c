// Runs every test class of the lists; "-class Name" limits the run.
#include "support/testclasses.h"

#include <QApplication>

QObject* NewListBoxTest();
QObject* NewItemsTest();
#ifdef TAMBER_LISTS_WITH_APP
QObject* NewOrderListTest();
QObject* NewSetupTest();
QObject* NewDraftsTest();
QObject* NewDemoTest();
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return RunTestClasses({NewListBoxTest, NewItemsTest,
#ifdef TAMBER_LISTS_WITH_APP
                           NewOrderListTest, NewSetupTest, NewDraftsTest, NewDemoTest
#endif
    });
}
