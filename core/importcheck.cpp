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
    constexpr int MinListElements = 7;
    if (db.SQLSelectCount(QStringLiteral("MApplication"), QStringLiteral("Application=0 AND Mask=0 AND CType>3099")) <
        MinListElements)
        return false;
    // The rows as the screen engine reads them: an element whose parameters cannot
    // be read or whose parent chain loops is skipped there, so it does not count.
    QHash<int, int> parentOf;
    if (!db.GetApplicationForm(0, 0))
        return false;
    for (db.QApp->First(); !db.QApp->Eof(); db.QApp->Next()) {
        QStringList params;
        if (db.GetApplicationControlParams(params, 0))
            parentOf.insert(static_cast<int>(db.QApp->AsInteger(QStringLiteral("CType"))), ParentOf(params));
    }
    db.QApp->Close();
    const QSet<int> looping = RowsWithParentLoop(parentOf);
    int usable = 0;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        if (it.key() > 3099 && !looping.contains(it.key()))
            ++usable;
    return usable >= MinListElements;
}

int ParentOf(const QStringList& params) {
    for (const QString& line : params) {
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq >= 0 && line.left(eq).trimmed().compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const int parent = line.mid(eq + 1).trimmed().toInt(&ok);
            return ok ? parent : 0;
        }
    }
    return 0;
}

QSet<int> RowsWithParentLoop(const QHash<int, int>& parentOf) {
    QSet<int> looping;
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it) {
        QSet<int> seen{it.key()};
        for (int p = it.value(); p > 0; p = parentOf.value(p, 0)) {
            if (seen.contains(p)) {
                looping.insert(it.key());
                break;
            }
            seen.insert(p);
        }
    }
    return looping;
}

} // namespace ImportCheck
