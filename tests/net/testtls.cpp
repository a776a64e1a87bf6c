/*
 * Produces the certificates for the TLS tests by running openssl, and hands out a port number with
 * no listener. Create writes the extension file, then makes the CA, the server key with its
 * request, and the signed certificate. The signing step reads the files of the earlier ones, and
 * the first failure ends the chain with its reason in Error.
 */
#include "testtls.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool RunOpenSSL(const QStringList& args, QString& error) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    // One message covers openssl missing, running over 60 seconds, crashing or returning non-zero.
    // The channels are merged so that readAll() also holds what openssl wrote to stderr.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2").arg(args.join(' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

} // namespace

bool TTestCA::Create(const QString& dir, const QString& prefix) {
    const QString base = QDir(dir).filePath(prefix);
    CAFile = base + "-ca.pem";
    const QString caKey = base + "-ca.key";
    CertFile = base + "-server.pem";
    KeyFile = base + "-server.key";
    const QString csr = base + "-server.csr";
    const QString ext = base + "-server.ext";
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) {
        Error = "cannot write " + ext;
        return false;
    }
    extFile.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "basicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n");
    extFile.close();
    // -nodes leaves the keys without a passphrase, so neither the signing step nor the server has
    // to ask for one.
    const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    return RunOpenSSL(QStringList{"req", "-x509"} + ec +
                          QStringList{"-keyout", caKey, "-out", CAFile, "-days", "2", "-subj",
                                      "/CN=Tamber Test CA " + prefix, "-addext", "basicConstraints=critical,CA:TRUE",
                                      "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
                      Error) &&
           RunOpenSSL(QStringList{"req"} + ec + QStringList{"-keyout", KeyFile, "-out", csr, "-subj", "/CN=localhost"},
                      Error) &&
           RunOpenSSL({"x509", "-req", "-in", csr, "-CA", CAFile, "-CAkey", caKey, "-CAcreateserial", "-out", CertFile,
                       "-days", "2", "-extfile", ext},
                      Error);
}

int UnusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname reads back its choice. The result is 0 if
    // either call fails.
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}
