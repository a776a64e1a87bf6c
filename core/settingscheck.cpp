/*
 * Looks up each deployment setting from a fixed table of names and turns every bad value into one
 * German line for the user. CheckDeploymentSettings walks the table, skips settings that have no
 * value and hands the rest to Problem, which picks a check by name. All checks share one
 * convention: an empty string means the value is accepted, any other text is the reason shown.
 * Nothing is remembered between calls, but checking the data folder touches the disk, since it
 * creates the folder and a short-lived probe file.
 */
#include "core/settingscheck.h"

#include "common/settings.h"
#include "device/positionsourcesetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

namespace {

// Problem compares these names literally, so a setting needs both an entry here and a branch there
// to be checked. Names without a branch, such as TAMBER_CAMERA_DIR, pass with any value. The order
// here is also the order of the reported lines.
const char* const kNames[] = {
    "TAMBER_DATA_DIR",        "TAMBER_PORTAL_URL",    "TAMBER_REGISTRATION_INI", "TAMBER_CA_FILE",
    "TAMBER_SMTP_HOST",       "TAMBER_SUPPORT_MAIL",  "TAMBER_GEOCODER_URL",     "TAMBER_POSITION_SOURCE",
    "TAMBER_CAMERA_APP",      "TAMBER_CAMERA_DIR",    "TAMBER_CAMERA_SOURCE",    "TAMBER_HTTP_TIMEOUT",
    "TAMBER_HTTP_DEADLINE",   "TAMBER_MAX_IMPORT_MB",
};

// Empty when the text is an https address with a host.
QString HttpsProblem(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    // A bare word such as "portal" parses as a relative path without a host, so it is refused here
    // and not by the scheme test below.
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("keine gültige Adresse");
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("keine https-Adresse");
    // port() is -1 when the address names none, which is fine. A port above 65535 already makes
    // the QUrl invalid, so only an explicit 0 is left to catch.
    if (url.port() == 0)
        return QStringLiteral("Port außerhalb 1..65535");
    return QString();
}

// Accepts a host alone or host:port. The last colon separates the port, so "[::1]:25" yields 25,
// while "[::1]" ends in a bracket and is taken as having no port. "mail:" and "mail:70000" are
// both refused.
QString HostPortProblem(const QString& text) {
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (text.startsWith(QLatin1Char(':')))
        return QStringLiteral("kein Rechnername");
    if (colon > 0 && !text.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return QStringLiteral("Port außerhalb 1..65535");
    }
    return QString();
}

QString CaFileProblem(const QString& path) {
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly))
        return QStringLiteral("Datei nicht lesbar");
    // Only the first 4 MiB are searched, which bounds the memory used for a wrongly chosen large
    // file. The test looks for the PEM header and does not parse the certificate.
    if (!f.read(4 * 1024 * 1024).contains("-----BEGIN CERTIFICATE-----"))
        return QStringLiteral("enthält kein PEM-Zertifikat");
    return QString();
}

QString WritableFolderProblem(const QString& path) {
    if (!QDir().mkpath(path))
        return QStringLiteral("Ordner kann nicht angelegt werden");
    // Really creating a file covers read-only mounts and full disks as well as permissions. The
    // probe is removed when it goes out of scope; the folder made by mkpath stays.
    QTemporaryFile probe(QDir(path).filePath(QStringLiteral(".write-test-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("Ordner nicht beschreibbar");
    return QString();
}

// Both bounds are inclusive and the whole text must be a number: for 1 to 3600, "3600" passes,
// while "0", "3601" and "30s" are refused.
QString RangeProblem(const QString& text, qint64 lo, qint64 hi) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < lo || v > hi)
        return QStringLiteral("keine Zahl von %1 bis %2").arg(lo).arg(hi);
    return QString();
}

QString Problem(const QString& name, const QString& value) {
    const QString v = value.trimmed();
    if (name == QLatin1String("TAMBER_PORTAL_URL"))
        return v.isEmpty() ? QString() : HttpsProblem(v);
    if (name == QLatin1String("TAMBER_GEOCODER_URL")) {
        // A geocoder on this machine may speak plain http (nothing leaves the device).
        const QUrl url(v, QUrl::StrictMode);
        const QString host = url.host().toLower();
        // host() returns an IPv6 address without its brackets, hence the plain "::1". A local http
        // address with port 0 does not get the exception below and ends in HttpsProblem.
        const bool local = host == QLatin1String("127.0.0.1") || host == QLatin1String("::1") ||
                           host == QLatin1String("localhost");
        if (local && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && url.port() != 0)
            return QString();
        return v.isEmpty() ? QString() : HttpsProblem(v);
    }
    if (name == QLatin1String("TAMBER_CA_FILE"))
        return v.isEmpty() ? QString() : CaFileProblem(value);
    if (name == QLatin1String("TAMBER_SMTP_HOST"))
        return v.isEmpty() ? QString() : HostPortProblem(v);
    if (name == QLatin1String("TAMBER_SUPPORT_MAIL"))
        return v.isEmpty() || v.contains(QLatin1Char('@')) ? QString() : QStringLiteral("keine Mail-Adresse");
    if (name == QLatin1String("TAMBER_DATA_DIR"))
        return v.isEmpty() ? QString() : WritableFolderProblem(value);
    if (name == QLatin1String("TAMBER_POSITION_SOURCE")) {
        QString error;
        return ParsePositionSource(v, &error) ? QString() : error;
    }
    if (name == QLatin1String("TAMBER_CAMERA_APP")) {
        // splitCommand honours double quotes, so a program path with spaces has to be quoted in
        // the setting. Only the first word is looked up; the arguments are not checked.
        const QStringList args = QProcess::splitCommand(v);
        if (v.isEmpty())
            return QString();
        if (args.isEmpty() || QStandardPaths::findExecutable(args.first()).isEmpty())
            return QStringLiteral("Programm nicht gefunden");
        return QString();
    }
    if (name == QLatin1String("TAMBER_CAMERA_SOURCE")) {
        // mid(5) cuts off "file:", so "file:/tmp/a" tests /tmp/a. Sources of another form are
        // accepted unchecked.
        if (v.startsWith(QLatin1String("file:")) && !QFileInfo::exists(v.mid(5)))
            return QStringLiteral("Datei oder Ordner nicht vorhanden");
        return QString();
    }
    if (name == QLatin1String("TAMBER_HTTP_TIMEOUT"))
        return v.isEmpty() ? QString() : RangeProblem(v, 1, 3600);
    if (name == QLatin1String("TAMBER_HTTP_DEADLINE"))
        return v.isEmpty() ? QString() : RangeProblem(v, 1, 86400);
    if (name == QLatin1String("TAMBER_MAX_IMPORT_MB"))
        return v.isEmpty() ? QString() : RangeProblem(v, 1, 1024 * 1024);
    return QString();
}

} // namespace

QStringList DeploymentSettingNames() {
    QStringList names;
    for (const char* n : kNames)
        names << QString::fromLatin1(n);
    return names;
}

QStringList CheckDeploymentSettings() {
    QStringList problems;
    for (const char* n : kNames) {
        const auto value = TamberSettingValue(n);
        if (!value)
            continue;
        const QString problem = Problem(QString::fromLatin1(n), *value);
        if (problem.isEmpty())
            continue;
        // An address is shown without a user name or password it may carry.
        const QString shown = QByteArray(n).endsWith("_URL")
                                  ? QUrl(*value).toDisplayString(QUrl::RemoveUserInfo)
                                  : *value;
        // All texts go in through one arg call. With chained calls, a percent sequence such as
        // "%3" inside a value would be taken for a placeholder.
        problems << QStringLiteral("%1 = \"%2\" (%3): %4")
                        .arg(QString::fromLatin1(n), shown, TamberSettingOrigin(n), problem);
    }
    return problems;
}
