/*
 * Reads one value through Query; failure and an empty result look alike to callers.
 */
#include "portal/portaldb.h"

QVariant TPortalDb::Scalar(const QString& sql, const QVector<QVariant>& params) {
    bool ok = false;
    const auto rows = Query(sql, params, &ok);
    if (!ok || rows.isEmpty() || rows.first().isEmpty())
        return QVariant();
    return rows.first().first();
}
