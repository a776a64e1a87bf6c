/*
 * Declares a Qt Test class whose private slots run in the order written here and share one
 * temporary folder and one test CA; a slot ending in _data fills the table that its namesake then
 * runs through, one row at a time.
 */
#pragma once
#include "testtls.h"

#include <QObject>
#include <QTemporaryDir>

class TestTransferCycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fullCycle();
    void refusedUploadsKeepData_data();
    void refusedUploadsKeepData();
    void badImportDiscarded_data();
    void badImportDiscarded();
    void tasks_data();
    void tasks();
    void secondCycleReturnsAtOnce();
    void supportMail();
    void photoPositionKeepsUploadMark();
    void unusableExportSetAside_data();
    void unusableExportSetAside();
    void damagedCopyMadeAgain();
    void failedImportSaysSo_data();
    void failedImportSaysSo();
    void interruptedUploadsResume();
    void fullDiskReported();
    void retryDelays_data();
    void retryDelays();
    void failedFilesRetryLater();
    void sendStatusTexts();

private:
    QTemporaryDir Dir;
    TTestCA CA;
};
