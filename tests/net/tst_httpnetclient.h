/*
 * Qt Test fixture that runs its private slots in declaration order and shares one temporary
 * folder, two certificate authorities and a web server between them.
 */
#pragma once
#include "testtls.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class TestWebServer;

class TestHTTPNetClient : public QObject {
    Q_OBJECT
public:
    TestHTTPNetClient();
    /* Must be defined where TestWebServer is complete, since unique_ptr deletes it there. */
    ~TestHTTPNetClient() override;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void responseCodeAndStickyError();
    void getStreamWithoutStreamSendsNothing();
    void formPostNamesAndEncodes_data();
    void formPostNamesAndEncodes();
    void multipartNamesParts();
    void cookies();
    void bodyDecoding_data();
    void bodyDecoding();
    void redirects();
    void untrustedCertificateRefused();
    void sslVersions_data();
    void sslVersions();
    void headersAndProgress();
    void deadlinesAndCaps();
    void postFileAndStream();

private:
    QTemporaryDir Dir;
    TTestCA Trusted;
    TTestCA Untrusted;
    /* Declared last, so it is destroyed first, while the folder and both authorities still exist. */
    std::unique_ptr<TestWebServer> Server;
};
