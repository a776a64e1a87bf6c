/*
 * Declares a Qt Test class: its private slots run as test functions, a slot ending in _data
 * supplies the rows for its namesake, and the folder and test CA are members so that they outlast
 * the single tests.
 */
#pragma once
#include "testtls.h"

#include <QObject>
#include <QTemporaryDir>
#include <memory>

class TDataTransfer;
class TestPortal;

class TestDataTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connectivity_data();
    void connectivity();
    void enrolmentAndImport();
    void brokenImportKeepsOldFile_data();
    void brokenImportKeepsOldFile();
    void oversizedImportRefused();
    void uploadsAndBlobCookies();
    void geocoding();

private:
    std::unique_ptr<TDataTransfer> NewTransfer(TestPortal& portal, const QString& configuration);
    QTemporaryDir Dir;
    TTestCA CA;
};
