// tamber-portal: the reference portal server and scenario compiler.
#include "portal/portalcli.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const int rc = RunPortalCli(app.arguments().mid(1), out, err);
    out.flush();
    err.flush();
    return rc;
}
