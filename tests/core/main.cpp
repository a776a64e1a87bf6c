// Runs every test class of the application core; "-class Name" limits the run.
#include "support/testclasses.h"

// A factory must be declared here and also listed in main to be run; the QObject* result keeps the
// test classes private to their own files.
QObject* NewStartupTest();
QObject* NewSysValuesTest();
QObject* NewOrderDataTest();
QObject* NewSaveTest();
QObject* NewConfigsTest();
QObject* NewConcurrencyTest();
QObject* NewLocationTest();
QObject* NewExportDBTest();
QObject* NewExternAppTest();
QObject* NewSpeechTest();
QObject* NewInstanceTest();
QObject* NewFullDiskTest();
QObject* NewSettingsTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The factories are passed uncalled, so the application object above exists before a test
    // object is created.
    return RunTestClasses({NewStartupTest, NewSysValuesTest, NewOrderDataTest, NewSaveTest, NewConfigsTest,
                           NewConcurrencyTest, NewLocationTest, NewExportDBTest, NewExternAppTest, NewSpeechTest, NewInstanceTest, NewFullDiskTest,
                           NewSettingsTest});
}
