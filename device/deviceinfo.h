#pragma once
// Device information of the platform: manufacturer and model from the firmware
// tables, and the device identifier (none is sent).
#include <QString>

// The default folder of the firmware's identification files.
inline constexpr const char* DefaultDmiFolder = "/sys/class/dmi/id";

// Contents of sys_vendor / product_name in dmiFolder, trimmed; empty when missing.
QString GetDeviceManufacturer(const QString& dmiFolder = QString::fromLatin1(DefaultDmiFolder));
QString GetDeviceModel(const QString& dmiFolder = QString::fromLatin1(DefaultDmiFolder));
// "-": the machine id is not sent to the portal.
QString GetDeviceId();
