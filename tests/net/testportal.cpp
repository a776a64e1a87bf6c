/*
 * Sets up a portal over HTTPS with the test CA's server certificate on a temporary data folder,
 * and stops it again.
 */
#include "testportal.h"

TestPortal::TestPortal(const TTestCA& ca, bool autoApprove) {
    TPortalOptions options;
    options.DataDir = Dir.path();
    options.ScenarioDir = QStringLiteral(QT_TESTCASE_SOURCEDIR "/../../scenarios/demo");
    options.Https = true;
    options.CertFile = ca.CertFile;
    options.KeyFile = ca.KeyFile;
    options.AutoApprove = autoApprove;
    options.LogToStderr = false;
    Server = std::make_unique<TPortalServer>(options);
    // A failed start always leaves Error non-empty, since the tests check only that.
    if (!Server->start(&Error) && Error.isEmpty())
        Error = QStringLiteral("the portal did not start");
}

TestPortal::~TestPortal() {
    Server->stop();
}

QStringList TestPortal::LogSince(int first) const {
    return Server->logLines().mid(first);
}
