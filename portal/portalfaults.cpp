/*
 * Converts the fault switches between TPortalFault and their text form. ParseFaultSpec reads an
 * exchange name and key=value pairs, and DescribeFault writes the fields that are set in the same
 * notation, without the exchange. Both rely on name tables indexed by the enum values, so a table
 * and its enum must keep the same order.
 */
#include "portal/portalfaults.h"

#include <QStringList>
#include <iterator>

namespace {
// The position is the enum value: "upload" stands at 3, as TPortalExchange::Upload does.
const char* const kNames[] = {"check", "enrol", "import", "upload", "file", "geocode-get", "geocode-post"};
const char* const kBodies[] = {"normal", "empty", "truncated", "notzlib", "otherdevice", "notsqlite"};
} // namespace

// Count and values outside the enum give an empty string instead of a read past the table.
QString ExchangeName(TPortalExchange exchange) {
    const int i = static_cast<int>(exchange);
    return i >= 0 && i < static_cast<int>(TPortalExchange::Count) ? QString::fromLatin1(kNames[i]) : QString();
}

std::optional<TPortalExchange> ExchangeFromName(const QString& name) {
    for (int i = 0; i < static_cast<int>(TPortalExchange::Count); ++i)
        if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0)
            return static_cast<TPortalExchange>(i);
    return std::nullopt;
}

bool ParseFaultSpec(const QString& spec, TPortalExchange& exchange, TPortalFault& fault, QString* error) {
    // Lets each failure be a single return and allows a null error pointer.
    auto bad = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const int colon = spec.indexOf(QLatin1Char(':'));
    // Catches a missing colon (-1) and an empty exchange name (0) alike.
    if (colon <= 0)
        return bad(QStringLiteral("fault spec needs EXCHANGE:key=value,…"));
    const auto ex = ExchangeFromName(spec.left(colon).trimmed());
    if (!ex)
        return bad(QStringLiteral("unknown exchange %1").arg(spec.left(colon)));
    exchange = *ex;
    // Switches the spec leaves out end up off. Both outputs are written before the pairs are
    // checked, so they count only when true is returned.
    fault = TPortalFault();
    for (const QString& part : spec.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed().toLower();
        const QString value = part.section(QLatin1Char('='), 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("status"))
            fault.Status = value.toInt(&ok);
        else if (key == QLatin1String("delay"))
            fault.DelayMs = value.toInt(&ok);
        else if (key == QLatin1String("drop"))
            fault.DropAfter = value.toLongLong(&ok);
        else if (key == QLatin1String("times"))
            fault.Times = value.toInt(&ok);
        else if (key == QLatin1String("body")) {
            // Stays false unless a table name matches.
            ok = false;
            for (int i = 0; i < static_cast<int>(std::size(kBodies)); ++i)
                if (value.compare(QLatin1String(kBodies[i]), Qt::CaseInsensitive) == 0) {
                    fault.Body = static_cast<TFaultBody>(i);
                    ok = true;
                }
        } else
            return bad(QStringLiteral("unknown fault key %1").arg(key));
        if (!ok)
            return bad(QStringLiteral("bad value for %1: %2").arg(key, value));
    }
    return true;
}

QString DescribeFault(const TPortalFault& f) {
    QStringList parts;
    if (f.Status)
        parts << QStringLiteral("status=%1").arg(f.Status);
    if (f.DelayMs)
        parts << QStringLiteral("delay=%1").arg(f.DelayMs);
    // Zero is a real setting here, closing before the first body byte, so off is -1; for Status
    // and DelayMs zero means off.
    if (f.DropAfter >= 0)
        parts << QStringLiteral("drop=%1").arg(f.DropAfter);
    if (f.Body != TFaultBody::Normal)
        parts << QStringLiteral("body=%1").arg(QString::fromLatin1(kBodies[static_cast<int>(f.Body)]));
    if (f.Times >= 0)
        parts << QStringLiteral("times=%1").arg(f.Times);
    return parts.join(QLatin1Char(','));
}
