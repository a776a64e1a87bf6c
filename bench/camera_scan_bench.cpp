// Barcode decoding and the camera's frame path.
//   1. One 1280×720 camera frame with a Code 128 on a noisy ground, decoded
//      a) through TBarcodeDecoderObject on the QImage RGB32 (handed over as a view),
//      b) through TBarcodeDecoderObject on the frame's luminance plane,
//      c) as a packed YUYV camera frame through the camera's frame path,
//      each against zxing-cpp's ReadBarcodes on the same pixels with the same
//      options (runs alternate; medians). Ratio ours / reference (goal: at most 1.2).
//      The camera takes the first symbol without error, so a last row compares
//      with the library asked for one symbol without errors as well.
//   2. Preview and scanning on a 30 fps file source of 1280×720 frames without a
//      code for S seconds: frames shown per second, decodes per second, dropped
//      frames, and the resident memory every 10 s (flat: no frames pile up).
// Usage: bench_camera_scan [decode iterations (default 30)] [pipeline seconds (default 60)]
#include "device/barcodedecoder.h"
#include "device/camera.h"
#include "device/camerasource.h"
#include "device/framedecode.h"
#include "support/barcodepictures.h"

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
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

struct Pair {
    double Ours = 0;      // ms, median
    double Reference = 0; // ms, median
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Runs a and b alternately n times each (after one warm-up run each), so that
// the load of a shared machine falls on both alike; medians.
template <class A, class B> Pair Compare(int n, A&& a, B&& b) {
    a();
    b();
    std::vector<double> ta, tb;
    QElapsedTimer t;
    const auto timed = [&t](auto& f, std::vector<double>& into) {
        t.start();
        f();
        into.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    for (int i = 0; i < n; ++i) {
        // Either goes first every other round: no order effect (caches, clock) favours one.
        if (i % 2 == 0) {
            timed(a, ta);
            timed(b, tb);
        } else {
            timed(b, tb);
            timed(a, ta);
        }
    }
    return {Median(ta), Median(tb)};
}

// The gray frame as a packed YUYV camera frame (neutral chroma).
QVideoFrame YuyvFrame(const QImage& gray) {
    QVideoFrame frame(QVideoFrameFormat(gray.size(), QVideoFrameFormat::Format_YUYV));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    std::memset(frame.bits(0), 128, size_t(frame.mappedBytes(0)));
    for (int y = 0; y < gray.height(); ++y) {
        uchar* row = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
        for (int x = 0; x < gray.width(); ++x)
            row[2 * x] = gray.constScanLine(y)[x];
    }
    frame.unmap();
    return frame;
}

} // namespace

int main(int argc, char** argv) {
    // No window is shown: the benchmark runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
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
    // The decoder's options, spelled out for the library (its own default
    // would also try downscaled copies, which ours does not).
    const TBarcodeDecoder& opt = ours.BarcodeDecoder;
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat(opt.Formats.LibraryFlags()));
    hints.setTryHarder(opt.TryHarder);
    hints.setTryRotate(opt.TryRotate);
    hints.setTryDownscale(opt.TryDownscale);
    hints.setMinLineCount(quint8(opt.MinLineCount));
    hints.setMaxNumberOfSymbols(opt.MaxBarcodeCount);
    hints.setReturnErrors(opt.ReturnErrors);
    const ZXing::ImageView rawRgb(rgb.constBits(), rgb.width(), rgb.height(), ZXing::ImageFormat::BGRX,
                                  int(rgb.bytesPerLine()));
    const ZXing::ImageView rawGray(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                   int(gray.bytesPerLine()));
    const TLuminanceView lum{gray.constBits(), gray.width(), gray.height(), int(gray.bytesPerLine())};
    QString text;
    std::string rawText;
    auto raw = [&](const ZXing::ImageView& v) {
        const ZXing::Results r = ZXing::ReadBarcodes(v, hints);
        rawText = r.empty() ? std::string() : r.front().text();
    };
    const Pair onRgb = Compare(n, [&] { text = ours.Decode(rgb); }, [&] { raw(rawRgb); });
    const Pair onGray = Compare(n, [&] { text = ours.Decode(lum); }, [&] { raw(rawGray); });
    // A packed YUYV camera frame through the camera's frame path (mapped, the Y
    // bytes read in place) against the library on the same mapped bytes.
    QVideoFrame yuyv = YuyvFrame(gray);
    Pair onYuyv;
    if (yuyv.map(QVideoFrame::ReadOnly)) {
        const ZXing::ImageView rawYuyv(yuyv.bits(0), yuyv.width(), yuyv.height(), ZXing::ImageFormat::Lum,
                                       yuyv.bytesPerLine(0), 2);
        onYuyv = Compare(n, [&] { text = DecodeVideoFrame(ours, yuyv); }, [&] { raw(rawYuyv); });
        yuyv.unmap();
    }
    // The camera reads one symbol per frame (first symbol without error): the
    // library asked for exactly that is the like-for-like reference.
    ZXing::DecodeHints one = hints;
    one.setMaxNumberOfSymbols(1);
    one.setReturnErrors(false);
    const Pair onOne = Compare(n, [&] { text = ours.Decode(rgb); }, [&] {
        const ZXing::Results r = ZXing::ReadBarcodes(rawRgb, one);
        rawText = r.empty() ? std::string() : r.front().text();
    });
    std::printf("decode 1280x720 Code 128 on a noisy ground, median of %d runs (ours and reference alternating)\n", n);
    std::printf("  %-26s %10s %12s %8s\n", "frame", "ours ms", "zxing-cpp ms", "ratio");
    std::printf("  %-26s %10.2f %12.2f %8.2f\n", "RGB32 (QImage view)", onRgb.Ours, onRgb.Reference,
                onRgb.Ours / onRgb.Reference);
    std::printf("  %-26s %10.2f %12.2f %8.2f\n", "luminance plane", onGray.Ours, onGray.Reference,
                onGray.Ours / onGray.Reference);
    std::printf("  %-26s %10.2f %12.2f %8.2f\n", "YUYV frame (frame path)", onYuyv.Ours, onYuyv.Reference,
                onYuyv.Ours / onYuyv.Reference);
    std::printf("  %-26s %10.2f %12.2f %8.2f\n", "RGB32, library: one symbol", onOne.Ours, onOne.Reference,
                onOne.Ours / onOne.Reference);
    std::printf("  goal: ratio <= 1.2; text \"%s\" / \"%s\"\n", qPrintable(text), rawText.c_str());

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
    // Resident memory every 10 s; the first sample after 5 s, once the first
    // frames have settled in.
    std::vector<std::pair<int, double>> rss;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 ms = t.elapsed();
        const int due = rss.empty() ? 5000 : rss.back().first * 1000 + 10000;
        if (ms >= due)
            rss.emplace_back(int(ms / 1000), RssMB());
        if (ms >= seconds * 1000)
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
    std::printf("  resident memory (MB) at s   ");
    for (const auto& [sec, mb] : rss)
        std::printf(" %d: %.1f", sec, mb);
    std::printf(", end: %.1f\n", RssMB());
    return 0;
}
