#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with the openssl command line for one test run.
#include <QString>

struct TTestCA {
    QString CAFile;   // the CA certificate (PEM)
    QString CertFile; // the server certificate signed by the CA
    QString KeyFile;  // the server's private key
    QString Error;

    // Creates the files in dir (prefix keeps several CAs apart). False with Error set on failure.
    bool Create(const QString& dir, const QString& prefix);
};

// A TCP port on 127.0.0.1 that nobody listens on (bound once, then released).
int UnusedPort();
