#include "testsmtpserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

TestSMTPServer::TestSMTPServer(const QString& mode, const QString& certFile, const QString& keyFile,
                               const QString& outDir)
    : OutDir(outDir) {
    const QString script = QStringLiteral(QT_TESTCASE_SOURCEDIR "/smtpserver.py");
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server shares the test's stderr. If the test dies without running this
    // destructor (a sanitizer report, a crash), a surviving server would keep that
    // pipe open and ctest would wait for it until its timeout: it goes with us.
    Process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    Process.start("/usr/bin/python3", {script, mode, certFile, keyFile, outDir});
    if (!Process.waitForStarted(30000)) {
        Error = "cannot start the mail server: " + Process.errorString();
        return;
    }
    const QDeadlineTimer deadline(30000);
    while (!Process.canReadLine() && Process.state() == QProcess::Running && !deadline.hasExpired())
        Process.waitForReadyRead(1000);
    Port = Process.readLine().trimmed().toInt();
    if (Port <= 0)
        Error = "the mail server reported no port";
}

TestSMTPServer::~TestSMTPServer() {
    Process.kill();
    Process.waitForFinished(10000);
}

QByteArray TestSMTPServer::Message(int n) const {
    QFile f(QDir(OutDir).filePath(QString::number(n) + ".eml"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList TestSMTPServer::Envelope(int n) const {
    QFile f(QDir(OutDir).filePath(QString::number(n) + ".env"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

int TestSMTPServer::Count() const {
    return static_cast<int>(QDir(OutDir).entryList({"*.eml"}, QDir::Files).size());
}
