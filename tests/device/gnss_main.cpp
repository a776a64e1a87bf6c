// Runs the GNSS receiver tests; "-class Name" limits the run.
#include "support/testclasses.h"

QObject* NewGnssTest();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return RunTestClasses({NewGnssTest});
}
