// Draws the demo's camera frames: an electricity meter as the camera sees it,
// first without and then with the label that carries the new meter number as an
// EAN-13 code (drawn by zxing-cpp's writer). The file source plays a folder in
// name order at 30 frames per second; the pictures are held by links, so the
// camera shows the bare meter for 40 frames and the label for 20.
// Usage: tamber-camera-frames <folder> [EAN-13 digits]
#include "support/barcodepictures.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>

namespace {

QImage Meter(const QImage& label) {
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(QColor(92, 98, 104)); // the wall
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(236, 236, 228));
    p.setPen(QPen(QColor(40, 40, 40), 3));
    p.drawRoundedRect(QRect(150, 30, 340, 420), 18, 18); // the meter
    p.setBrush(QColor(20, 24, 20));
    p.drawRect(QRect(200, 80, 240, 60)); // the counter
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(36);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(140, 240, 140));
    p.drawText(QRect(200, 80, 240, 60), Qt::AlignCenter, QStringLiteral("012345"));
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(16);
    p.setFont(small);
    p.setPen(QColor(40, 40, 40));
    p.drawText(QRect(200, 150, 240, 24), Qt::AlignCenter, QStringLiteral("kWh   230 V  50 Hz"));
    if (!label.isNull()) {
        const QRect area(180, 230, 280, 170);
        p.fillRect(area, Qt::white);
        p.drawImage(QRect(area.x() + 10, area.y() + 10, area.width() - 20, area.height() - 20), label);
    }
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tamber-camera-frames <folder> [EAN-13 digits]\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString number = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("4001234567891");
    QDir().mkpath(folder);
    const QDir dir(folder);
    for (const QString& old : dir.entryList({QStringLiteral("*.png")}, QDir::Files | QDir::System))
        QFile::remove(dir.filePath(old));
    const QImage label = BarcodePicture(QStringLiteral("EAN-13"), number, 2);
    if (label.isNull() || !Meter(QImage()).save(dir.filePath(QStringLiteral("000.png"))) ||
        !Meter(label).save(dir.filePath(QStringLiteral("040.png")))) {
        std::fprintf(stderr, "cannot write the frames\n");
        return 1;
    }
    for (int i = 1; i < 60; ++i) {
        if (i == 40)
            continue;
        const QString target = i < 40 ? QStringLiteral("000.png") : QStringLiteral("040.png");
        QFile::link(target, dir.filePath(QStringLiteral("%1.png").arg(i, 3, 10, QLatin1Char('0'))));
    }
    std::printf("%s: 60 frames, label %s\n", qPrintable(folder), qPrintable(number));
    return 0;
}
