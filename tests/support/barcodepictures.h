#pragma once
// Barcode pictures for tests and the demo's camera frames, drawn by zxing-cpp's
// writer: the code on a light gray ground of the given size.
#include <QImage>
#include <QString>

// format: "EAN-13", "EAN-8", "Code 128", "Code 39", "QR Code", "Data Matrix".
// module: pixels per bar / cell; the code is centred on a canvas of canvasSize
// (the code alone when canvasSize is empty). Null image for an unknown format.
QImage BarcodePicture(const QString& format, const QString& text, int module = 3, QSize canvasSize = QSize());
// A frame of camera-like noise without any code.
QImage NoisePicture(QSize size, quint32 seed);
// Adds gray noise of the given amplitude (deterministic for a seed).
QImage WithNoise(const QImage& picture, int amplitude, quint32 seed);
