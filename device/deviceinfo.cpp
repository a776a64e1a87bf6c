/*
 * Reads the manufacturer and model as text from the firmware's identification files and supplies a
 * fixed device identifier.
 */
#include "device/deviceinfo.h"

#include "common/utils.h"

#include <QFile>

namespace {

QString ReadFirmwareText(const QString& dmiFolder, const char* name) {
    QFile file(dmiFolder + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // The kernel ends these files with a line feed, hence the trim.
    return TrimText(QString::fromUtf8(file.read(4096)));
}

} // namespace

QString GetDeviceManufacturer(const QString& dmiFolder) {
    return ReadFirmwareText(dmiFolder, "sys_vendor");
}

QString GetDeviceModel(const QString& dmiFolder) {
    return ReadFirmwareText(dmiFolder, "product_name");
}

QString GetDeviceId() {
    return QStringLiteral("-");
}
