// Barcode decoding and the camera's frame path.
//   1. One 1280×720 camera frame with a Code 128 on a noisy ground, decoded
//      a) through TBarcodeDecoderObject (our path: QImage RGB32 handed over as a view),
//      b) through TBarcodeDecoderObject on the frame's luminance plane,
//      reference: zxing-cpp's ReadBarcodes on the same pixels with the same options.
//      Ratio a / reference (goal: at most 1.2).
//   2. Preview and scanning on a 30 fps file source of 1280×720 frames without a
//      code for S seconds: frames shown per second, decodes per second, dropped
//      frames, and the resident memory at the start and the end (flat: no frames pile up).
// Usage: bench_camera_scan [decode iterations (default 30)] [pipeline seconds (default 60)]
#include "device/barcodedecoder.h"
#include "device/camera.h"
#include "device/camerasource.h"
#include "support/barcodepictures.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

double RssMB() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : -1;
}

QImage Frame() {
    QImage frame = WithNoise(BarcodePicture("Code 128", "Z-2024-0815", 3, QSize(1280, 720)), 30, 5);
    return frame.convertToFormat(QImage::Format_RGB32);
}

template <class F> double MsPerRun(int n, F&& f) {
    f(); // warm up
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i)
        f();
    return double(t.nsecsElapsed()) / 1e6 / n;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;

    const QImage rgb = Frame();
    const QImage gray = rgb.convertToFormat(QImage::Format_Grayscale8);
    TBarcodeDecoderObject ours;
    if (ours.Decode(rgb) != QLatin1String("Z-2024-0815")) {
        std::fprintf(stderr, "the frame does not decode\n");
        return 1;
    }
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    hints.setFormats(ZXing::BarcodeFormat::Any);
    hints.setReturnErrors(true);
    const ZXing::ImageView rawView(rgb.constBits(), rgb.width(), rgb.height(), ZXing::ImageFormat::BGRX,
                                   int(rgb.bytesPerLine()));
    std::string sink;
    const double tOurs = MsPerRun(n, [&] { sink = ours.Decode(rgb).toStdString(); });
    const double tLum = MsPerRun(n, [&] {
        sink = ours.Decode(TLuminanceView{gray.constBits(), gray.width(), gray.height(), int(gray.bytesPerLine())})
                   .toStdString();
    });
    const double tRaw = MsPerRun(n, [&] {
        const ZXing::Results r = ZXing::ReadBarcodes(rawView, hints);
        sink = r.empty() ? std::string() : r.front().text();
    });
    std::printf("decode 1280x720 Code 128, %d runs\n", n);
    std::printf("  ours (QImage RGB32 view)     %8.2f ms\n", tOurs);
    std::printf("  ours (luminance plane)       %8.2f ms\n", tLum);
    std::printf("  zxing-cpp ReadBarcodes       %8.2f ms   (reference)\n", tRaw);
    std::printf("  ratio ours / reference       %8.2f       (goal <= 1.2)\n", tOurs / tRaw);

    // The pipeline: noise frames (no code, so the scan never ends) at 30 fps.
    QTemporaryDir dir;
    for (int i = 0; i < 8; ++i)
        NoisePicture(QSize(1280, 720), quint32(i)).save(dir.filePath(QString("f%1.png").arg(i)));
    auto* source = new TFileFrameSource(dir.path(), 30);
    TCameraObject camera{std::unique_ptr<TCameraSource>(source)};
    camera.SetCamera(nullptr);
    camera.StartCamera(true, 0);
    QElapsedTimer t;
    t.start();
    double rssStart = -1;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (rssStart < 0 && t.elapsed() > 5000)
            rssStart = RssMB(); // after the first frames have settled in
        if (t.elapsed() >= seconds * 1000)
            app.quit();
    });
    probe.start(100);
    app.exec();
    camera.StopCamera(false, 0);
    const double s = double(t.elapsed()) / 1000.0;
    std::printf("pipeline 1280x720 at 30 fps for %.0f s (file source, scanning)\n", s);
    std::printf("  frames delivered/s           %8.1f\n", double(source->FramesDelivered()) / s);
    std::printf("  frames shown/s               %8.1f\n", double(camera.FramesShown()) / s);
    std::printf("  decodes/s                    %8.1f\n", double(camera.FramesDecoded()) / s);
    std::printf("  dropped (not decoded)        %8lld\n", static_cast<long long>(camera.FramesDropped()));
    std::printf("  resident memory              %8.1f MB after 5 s, %.1f MB at the end\n", rssStart, RssMB());
    return 0;
}
