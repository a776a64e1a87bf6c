// Runs every test class of the device services; "-class Name" limits the run.
#include "support/testclasses.h"

QObject* NewLocationTest();
QObject* NewPlatformTest();
QObject* NewGeocoderAddressTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunTestClasses({NewLocationTest, NewPlatformTest, NewGeocoderAddressTest});
}
