// Runs every test class of the network layer; a first argument naming a class
// ("TestSMTPClient") runs only that one, the remaining arguments go to Qt Test.
#include "tst_datatransfer.h"
#include "tst_httpnetclient.h"
#include "tst_smtpclient.h"
#include "tst_transfercycle.h"

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <memory>

// The tests start helper processes (openssl, the mail server) with QProcess while
// other threads run; under ThreadSanitizer that fork is fine because the child
// only calls exec.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0";
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    QString only;
    if (args.size() > 1 && args.at(1).startsWith("Test")) {
        only = args.at(1);
        args.removeAt(1);
    }
    const std::vector<std::pair<QString, std::function<std::unique_ptr<QObject>()>>> classes = {
        {"TestHTTPNetClient", [] { return std::make_unique<TestHTTPNetClient>(); }},
        {"TestSMTPClient", [] { return std::make_unique<TestSMTPClient>(); }},
        {"TestDataTransfer", [] { return std::make_unique<TestDataTransfer>(); }},
        {"TestTransferCycle", [] { return std::make_unique<TestTransferCycle>(); }},
    };
    int failures = 0;
    for (const auto& [name, make] : classes) {
        if (!only.isEmpty() && only != name)
            continue;
        auto test = make();
        failures += QTest::qExec(test.get(), args);
    }
    return failures;
}
