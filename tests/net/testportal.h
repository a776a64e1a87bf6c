#pragma once
// The reference portal in-process over HTTPS, with its own data folder and the
// demo scenario, for tests of the transfer client and the transfer cycle.
#include "portal/portalserver.h"
#include "testtls.h"

#include <QTemporaryDir>
#include <memory>

class TestPortal {
public:
    explicit TestPortal(const TTestCA& ca, bool autoApprove = true);
    ~TestPortal();
    TPortalServer* operator->() const { return Server.get(); }
    TPortalServer& server() const { return *Server; }
    // Log lines of requests to the transfer endpoint since the given count.
    QStringList LogSince(int first) const;
    QString Error;

private:
    QTemporaryDir Dir;
    std::unique_ptr<TPortalServer> Server;
};
