#pragma once
// Barcode pictures for tests and the demo's camera frames, drawn by zxing-cpp's
// writer: the code on a light gray ground of the given size.
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QString>

// format: "EAN-13", "EAN-8", "Code 128", "Code 39", "ITF", "QR Code", "Data Matrix".
// module: pixels per bar / cell; the code is centred on a canvas of canvasSize
// (the code alone when canvasSize is empty). Null image for an unknown format.
QImage BarcodePicture(const QString& format, const QString& text, int module = 3, QSize canvasSize = QSize());
// An EAN-13 (13 digits) or EAN-8 (8 digits) drawn from its digits as given,
// the check digit included: a wrong one makes a label that misreads. Bars are
// module pixels wide and height pixels high, with a quiet zone of 10 modules.
// Null image for another length or a non-digit.
QImage EanPicture(const QString& digits, int module = 3, int height = 90);
// The pictures drawn onto a light gray canvas at their positions.
QImage Composed(QSize canvasSize, const QList<QPair<QPoint, QImage>>& parts);
// A frame of camera-like noise without any code.
QImage NoisePicture(QSize size, quint32 seed);
// Adds gray noise of the given amplitude (deterministic for a seed).
QImage WithNoise(const QImage& picture, int amplitude, quint32 seed);
