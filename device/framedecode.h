#pragma once
// Decoding a camera frame where it lies: the luminance of every usual camera
// layout (planar and semi-planar YUV, packed YUYV/UYVY, gray, packed RGB) is
// handed to the decoder as a view of the mapped frame, without a copy; only a
// layout without a luminance to read is converted to a picture once.
#include <QString>

class QVideoFrame;
class TBarcodeDecoderObject;

// The text of the first code in the frame; empty when there is none or the
// frame cannot be read.
QString DecodeVideoFrame(TBarcodeDecoderObject& decoder, const QVideoFrame& frame);
