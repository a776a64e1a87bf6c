/*
 * Checks a server's DER certificate chain against OpenSSL's default trust locations, plus an
 * optional CA file, for a given host. The first certificate is the one verified; the others only
 * help to build a path to a trusted root. Failed steps clear one flag that skips the remaining
 * steps, so control still reaches the shared cleanup.
 */
#include "net/certchain.h"

#include <QFile>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace {

// Null when the bytes don't parse; otherwise the caller owns the result. d2i_X509 advances the
// pointer it is given, hence the local copy.
X509* ToX509(const QByteArray& der) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    return d2i_X509(nullptr, &p, der.size());
}

} // namespace

bool VerifyCertificateChain(const QList<QByteArray>& derChain, const QString& host, const QString& caFile) {
    if (derChain.isEmpty() || host.isEmpty())
        return false;
    X509_STORE* store = X509_STORE_new();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    X509* leaf = ToX509(derChain.first());
    bool ok = store && ctx && untrusted && leaf && X509_STORE_set_default_paths(store) == 1;
    if (ok && !caFile.isEmpty())
        ok = X509_STORE_load_locations(store, QFile::encodeName(caFile).constData(), nullptr) == 1;
    // With three certificates, indexes 1 and 2 go onto the stack; one that doesn't parse fails the
    // whole check.
    for (qsizetype i = 1; ok && i < derChain.size(); ++i) {
        X509* c = ToX509(derChain.at(i));
        ok = c && sk_X509_push(untrusted, c) > 0;
        // After a successful push the stack owns the certificate, so only a failed push frees it
        // here.
        if (!ok && c)
            X509_free(c);
    }
    if (ok)
        ok = X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1;
    if (ok) {
        // Owned by the context, so not freed separately.
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        const QByteArray h = host.toUtf8();
        // An address is compared with the certificate's IP entries, a name with its DNS names.
        // (set1_ip_asc refuses a text that is no address and changes nothing then).
        if (X509_VERIFY_PARAM_set1_ip_asc(param, h.constData()) != 1)
            ok = X509_VERIFY_PARAM_set1_host(param, h.constData(), static_cast<size_t>(h.size())) == 1;
    }
    if (ok)
        ok = X509_verify_cert(ctx) == 1;
    if (leaf)
        X509_free(leaf);
    if (untrusted)
        sk_X509_pop_free(untrusted, X509_free);
    if (ctx)
        X509_STORE_CTX_free(ctx);
    if (store)
        X509_STORE_free(store);
    return ok;
}
