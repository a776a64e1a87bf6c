// Runs every widget test class in one executable.
#include <QApplication>
#include <QTest>

#include "widgettests.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int failed = 0;
    for (QObject* test : CreateWidgetTests()) {
        failed += QTest::qExec(test, argc, argv);
        delete test;
    }
    return failed;
}
