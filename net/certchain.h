#pragma once
// Verifies a server's certificate chain the way the program's TLS clients do:
// against the system's CA store plus the CAs of an extra PEM file (the file
// named by TAMBER_CA_FILE), with signatures, dates, purpose and host name.
// Used where a component has its own certificate check (the web view) and must
// come to the same answer.
#include <QByteArray>
#include <QList>
#include <QString>

// chain: DER certificates, the server's own first. host: a DNS name or an IP
// address. caFile: extra trusted CAs (empty: the system store alone).
bool VerifyCertificateChain(const QList<QByteArray>& derChain, const QString& host, const QString& caFile);
