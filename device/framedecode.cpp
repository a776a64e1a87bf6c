#include "device/framedecode.h"

#include "device/barcodedecoder.h"

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

QString DecodeVideoFrame(TBarcodeDecoderObject& decoder, const QVideoFrame& source) {
    QVideoFrame frame = source; // shares the buffer
    if (!frame.map(QVideoFrame::ReadOnly))
        return QString();
    const int w = frame.width(), h = frame.height();
    QString text;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        // The first plane is the luminance.
        text = decoder.Decode(TLuminanceView{frame.bits(0), w, h, frame.bytesPerLine(0)});
        break;
    case QVideoFrameFormat::Format_YUYV:
        // Y0 U Y1 V: every second byte from the first.
        text = decoder.Decode(TLuminanceView{frame.bits(0), w, h, frame.bytesPerLine(0), 2});
        break;
    case QVideoFrameFormat::Format_UYVY:
        // U Y0 V Y1: every second byte from the second.
        text = decoder.Decode(TLuminanceView{frame.bits(0) + 1, w, h, frame.bytesPerLine(0), 2});
        break;
    default: {
        const QImage::Format f = QVideoFrameFormat::imageFormatFromPixelFormat(frame.pixelFormat());
        if (f != QImage::Format_Invalid) {
            // Packed RGB: a picture over the mapped bytes.
            const QImage view(frame.bits(0), w, h, frame.bytesPerLine(0), f);
            text = decoder.Decode(view);
        } else {
            frame.unmap();
            return decoder.Decode(frame.toImage());
        }
    }
    }
    frame.unmap();
    return text;
}
