// Runs the camera and barcode test classes; "-class Name" limits the run.
#include <QGuiApplication>
#include <QTest>
#include <functional>
#include <memory>

QObject* NewBarcodeDecoderTest();
QObject* NewCameraTest();

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    const int i = args.indexOf("-class");
    if (i > 0 && i + 1 < args.size()) {
        only = args.at(i + 1);
        args.remove(i, 2);
    }
    const std::function<QObject*()> factories[] = {NewBarcodeDecoderTest, NewCameraTest};
    int failures = 0;
    for (const auto& make : factories) {
        std::unique_ptr<QObject> test(make());
        if (!only.isEmpty() && only != test->metaObject()->className())
            continue;
        failures += QTest::qExec(test.get(), args);
    }
    return failures == 0 ? 0 : 1;
}
