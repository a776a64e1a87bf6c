#pragma once
// The command line of tamber-portal: serve, lint, build-import, devices, approve,
// request-file and geocode-jobs. Returns the process exit code.
#include <QStringList>

class QTextStream;

int RunPortalCli(const QStringList& arguments, QTextStream& out, QTextStream& err);
