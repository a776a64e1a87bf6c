#pragma once
// Debian's aiosmtpd as a child process on 127.0.0.1 (tests/net/smtpserver.py),
// with STARTTLS or implicit TLS; every accepted message lands in OutDir.
#include <QProcess>
#include <QString>

class TestSMTPServer {
public:
    // mode: "starttls" or "implicit"
    TestSMTPServer(const QString& mode, const QString& certFile, const QString& keyFile, const QString& outDir);
    ~TestSMTPServer();
    int Port = 0;
    QString Error;
    QString OutDir;
    // The n-th received message (1-based) and its envelope lines (sender, recipients).
    QByteArray Message(int n) const;
    QStringList Envelope(int n) const;
    int Count() const;

private:
    QProcess Process;
};
