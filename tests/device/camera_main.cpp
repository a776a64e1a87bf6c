// Runs the camera and barcode test classes; "-class Name" limits the run.
#include "support/testclasses.h"

#include <QGuiApplication>

QObject* NewBarcodeDecoderTest();
QObject* NewCameraTest();
QObject* NewFrameDecodeTest();

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    return RunTestClasses({NewBarcodeDecoderTest, NewFrameDecodeTest, NewCameraTest});
}
