/*
 * Declares the mail client tests; folder and CAs are made once in initTestCase and shared by the
 * tests that start a server.
 */
#pragma once
#include "testtls.h"

#include <QObject>
#include <QTemporaryDir>

class TestSMTPClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void setHost_data();
    void setHost();
    void recipientsReplyToAndBody();
    void attachmentList();
    void sendOverTLS_data();
    void sendOverTLS();
    void untrustedServerRefused();
    void rejectedRecipientFails();

private:
    QTemporaryDir Dir;
    TTestCA Trusted;
    TTestCA Untrusted;
};
