/*
 * Turns a position source text into a setting by testing its prefixes in turn, in any letter case;
 * the first match settles the kind, and the rest of the text is taken apart for that kind alone.
 * Nothing is opened or looked up, so a well-formed text passes even if its file, device or host
 * does not exist. Every refusal goes through one lambda that stores the message and returns
 * nullopt; on success error is left untouched.
 */
#include "device/positionsourcesetting.h"

#include <QUrl>

namespace {

// "host", "host:port", "[v6]" or "[v6]:port"; the port stays as given when absent.
bool SplitHostPort(const QString& text, QString& host, quint16& port) {
    QString rest = text;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return false;
        // "[::1]:2948" has its bracket at index 4, so the host is "::1" and ":2948" remains for
        // the port.
        host = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (rest.isEmpty())
            return !host.isEmpty();
        if (!rest.startsWith(QLatin1Char(':')))
            return false;
        rest = rest.mid(1);
    } else {
        const int colon = rest.lastIndexOf(QLatin1Char(':'));
        if (colon < 0) {
            host = rest;
            return !host.isEmpty();
        }
        host = rest.left(colon);
        rest = rest.mid(colon + 1);
    }
    bool ok = false;
    const uint p = rest.toUInt(&ok);
    // Checked before the cast to 16 bits, which would turn 65536 into 0. "host:" fails here too,
    // as an empty port text is no number.
    if (!ok || p == 0 || p > 65535 || host.isEmpty())
        return false;
    port = static_cast<quint16>(p);
    return true;
}

} // namespace

std::optional<TPositionSourceSetting> ParsePositionSource(const QString& sourceText, QString* error) {
    const QString text = sourceText.trimmed();
    auto fail = [&](const QString& msg) -> std::optional<TPositionSourceSetting> {
        if (error)
            *error = msg;
        return std::nullopt;
    };
    TPositionSourceSetting s;
    if (text.isEmpty())
        return s;
    if (text.startsWith(QLatin1String("nmea:"), Qt::CaseInsensitive)) {
        const QString where = text.mid(5).trimmed();
        if (where.startsWith(QLatin1String("socket://"), Qt::CaseInsensitive)) {
            const QUrl url(where);
            // port() is -1 when the URL names none, so unlike gpsd a socket source must state its
            // port.
            if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || url.port() > 65535)
                return fail(QStringLiteral("Ungültige NMEA-Quelle (socket://Rechner:Port): %1").arg(where));
            s.Kind = TPositionSourceSetting::NmeaSocket;
            s.Host = url.host();
            s.Port = static_cast<quint16>(url.port());
            return s;
        }
        if (where.isEmpty())
            return fail(QStringLiteral("NMEA-Quelle ohne Datei"));
        s.Kind = TPositionSourceSetting::NmeaFile;
        s.Path = where;
        return s;
    }
    if (text.startsWith(QLatin1String("serial:"), Qt::CaseInsensitive)) {
        QString device = text.mid(7).trimmed();
        s.Baud = kDefaultSerialBaud;
        // The last @ counts, so a device name may contain one if a baud rate follows:
        // "/dev/a@b@4800" gives "/dev/a@b" and 4800.
        const int at = device.lastIndexOf(QLatin1Char('@'));
        if (at >= 0) {
            bool ok = false;
            const qint64 baud = device.mid(at + 1).trimmed().toLongLong(&ok);
            if (!ok || baud < 50 || baud > 4000000)
                return fail(QStringLiteral("Ungültige Baudrate: %1").arg(device.mid(at + 1)));
            s.Baud = static_cast<qint32>(baud);
            device = device.left(at).trimmed();
        }
        if (device.isEmpty())
            return fail(QStringLiteral("Serielle Positionsquelle ohne Gerät"));
        s.Kind = TPositionSourceSetting::Serial;
        s.Path = device;
        return s;
    }
    if (text.startsWith(QLatin1String("gpsd:"), Qt::CaseInsensitive)) {
        const QString where = text.mid(5).trimmed();
        s.Kind = TPositionSourceSetting::Gpsd;
        // The defaults must be set before the split, which leaves the port alone when none is
        // given: "gpsd:box" keeps 2947.
        s.Host = QStringLiteral("localhost");
        s.Port = kDefaultGpsdPort;
        if (!where.isEmpty() && !SplitHostPort(where, s.Host, s.Port))
            return fail(QStringLiteral("Ungültige gpsd-Adresse (Rechner[:Port], Port 1..65535): %1").arg(where));
        return s;
    }
    // A mistyped prefix also ends up here as a plugin name, without an error.
    s.Kind = TPositionSourceSetting::Plugin;
    s.Path = text;
    return s;
}
