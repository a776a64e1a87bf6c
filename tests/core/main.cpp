// Runs every test class of the application core; "-class Name" limits the run.
#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>

QObject* NewStartupTest();
QObject* NewSysValuesTest();
QObject* NewOrderDataTest();
QObject* NewSaveTest();
QObject* NewConfigsTest();
QObject* NewConcurrencyTest();
QObject* NewLocationTest();
QObject* NewExportDBTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    const int i = args.indexOf("-class");
    if (i > 0 && i + 1 < args.size()) {
        only = args.at(i + 1);
        args.remove(i, 2);
    }
    const std::function<QObject*()> factories[] = {NewStartupTest, NewSysValuesTest,   NewOrderDataTest,
                                                   NewSaveTest,    NewConfigsTest,     NewConcurrencyTest,
                                                   NewLocationTest, NewExportDBTest};
    int failures = 0;
    for (const auto& make : factories) {
        std::unique_ptr<QObject> test(make());
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
