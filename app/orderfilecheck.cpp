/*
 * Sorts an order's files into photos and all others, tests each one on disk and turns the failures
 * into German text for the technician. A group without failures adds no line, so an order without
 * files also gives an empty message.
 */
#include "app/orderfilecheck.h"

#include "core/mappobject.h"

#include <QFileInfo>
#include <QImageReader>
#include <QStringList>

namespace OrderFileCheck {

bool FileUsable(const QString& path) {
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    if (!fi.isFile() || fi.size() <= 0)
        return false;
    static const QStringList pictures{"jpg", "jpeg", "png", "bmp", "gif"};
    if (!pictures.contains(fi.suffix().toLower()))
        return true; // a scan or other file: being there with data is all that can be checked
    // Decodes the whole picture, so the time of the check grows with the number and size of the
    // photos.
    QImageReader reader(path);
    return !reader.read().isNull();
}

namespace {

QString Line(int missing, int total, const QString& one, const QString& many, const QString& action) {
    // The noun follows the total, the verb the missing count: 1 of 15 gives "Fotos fehlt", 2 of 2
    // "Fotos fehlen".
    return QStringLiteral("%1 von %2 %3 %4: %5")
        .arg(missing)
        .arg(total)
        .arg(total == 1 ? one : many, missing == 1 ? QStringLiteral("fehlt") : QStringLiteral("fehlen"), action);
}

} // namespace

QString MissingFilesMessage(TMAppObject& app, int order) {
    int photos = 0, missingPhotos = 0, others = 0, missingOthers = 0;
    for (const auto& [dType, path] : app.OrderFiles(order)) {
        // 50 and 79 still count as photos; 49 or 80 falls under signatures and scans.
        const bool photo = dType >= 50 && dType <= 79;
        (photo ? photos : others) += 1;
        if (!FileUsable(path))
            (photo ? missingPhotos : missingOthers) += 1;
    }
    QStringList lines;
    if (missingPhotos > 0)
        lines << Line(missingPhotos, photos, QStringLiteral("Foto"), QStringLiteral("Fotos"),
                      QStringLiteral("bitte neu aufnehmen"));
    if (missingOthers > 0)
        lines << Line(missingOthers, others, QStringLiteral("Unterschrift oder Scan"),
                      QStringLiteral("Unterschriften oder Scans"), QStringLiteral("bitte neu erfassen"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace OrderFileCheck
