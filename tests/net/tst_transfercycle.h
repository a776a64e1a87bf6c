/*
 * Declares a Qt Test class whose slots share one temporary directory and one test CA, with _data
 * slots supplying rows for their namesakes.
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

private:
    QTemporaryDir Dir;
    TTestCA CA;
};
