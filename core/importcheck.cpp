#include "core/importcheck.h"

#include "common/zlib.h"
#include "data/mobiledb.h"
#include "data/sqlquery.h"

namespace {

// The stored value of one SysData row, decoded from the compressed hex the portal
// writes; with plainAllowed a value that is no compressed hex counts as it is.
QString SysValueOf(TMobileDB& db, int id, bool plainAllowed) {
    const QString raw = db.ExecSQLScalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=%1").arg(id));
    if (raw.isEmpty())
        return QString();
    const std::optional<QString> decoded = HexToDecompressedText(raw);
    return (decoded ? *decoded : plainAllowed ? raw : QString()).trimmed();
}

} // namespace

namespace ImportCheck {

int DeviceOf(TMobileDB& db) {
    bool ok = false;
    const int device = SysValueOf(db, 1, false).toInt(&ok);
    return ok ? device : 0;
}

QString DeviceNrOf(TMobileDB& db) {
    return SysValueOf(db, 101, true);
}

bool IsForDevice(TMobileDB& db, int expectedDevice, const QString& deviceNr) {
    const int device = DeviceOf(db);
    if (device <= 0 || (expectedDevice > 0 && device != expectedDevice))
        return false;
    const QString named = DeviceNrOf(db);
    return named.isEmpty() || named.compare(deviceNr.trimmed(), Qt::CaseInsensitive) == 0;
}

bool HasStartScreen(TMobileDB& db) {
    return db.SQLSelectCount(QStringLiteral("MApplication"), QStringLiteral("Application=0 AND Mask=0 AND CType>3099")) >
           6;
}

} // namespace ImportCheck
