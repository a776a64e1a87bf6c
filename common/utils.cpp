#include "common/utils.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

QString FloatToStrDot(double value) {
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    if (value == 0)
        return QStringLiteral("0"); // also for -0

    // QString::number is locale-independent; 'g' with 15 digits switches to the exponent
    // form exactly when the decimal exponent is below -4 or at least 15.
    QString s = QString::number(value, 'g', 15);
    // Next to the largest double, 15 digits round past it ("1.79769313486232E308"), a
    // text that reads back as an overflow: there the 17 digits that always read back.
    if (std::fabs(value) >= 1.797693134862315e308)
        s = QString::number(value, 'g', 17);
    const qsizetype e = s.indexOf(QLatin1Char('e'));
    if (e < 0)
        return s;

    // "1.5e+20" -> "1.5E20", "1e-07" -> "1E-7".
    QString mantissa = s.left(e);
    QString exp = s.mid(e + 1);
    QString expSign;
    if (exp.startsWith(QLatin1Char('-')))
        expSign = QStringLiteral("-");
    if (exp.startsWith(QLatin1Char('-')) || exp.startsWith(QLatin1Char('+')))
        exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
        exp.remove(0, 1);
    return mantissa + QLatin1Char('E') + expSign + exp;
}

QString PadLeftStr(const QString& value, int len, const QString& padStr) {
    if (len <= 0)
        return QString();
    const QString full = padStr.repeated(len) + value;
    return full.right(len);
}

QString TrimText(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

void DeleteOldFiles(const QString& path, const QString& mask, bool removeDirs, double days, bool recursive) {
    // An empty folder name would otherwise turn into the file system root.
    if (path.isEmpty() || std::isnan(days))
        return;
    QDir dir(path);
    if (!dir.exists())
        return;

    // "*.*" is the everything mask of the original file system; QDir would demand a dot.
    QString filter = mask.isEmpty() ? QStringLiteral("*") : mask;
    if (filter == QLatin1String("*.*"))
        filter = QStringLiteral("*");

    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList files =
        dir.entryInfoList(QStringList{filter}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& fi : files) {
        const QDateTime modified = fi.lastModified();
        if (!modified.isValid())
            continue;
        const double age = static_cast<double>(modified.msecsTo(now)) / 86400000.0;
        if (age > days)
            QFile::remove(fi.absoluteFilePath());
    }

    if (recursive) {
        // Symbolic links to folders are not followed: they may lead outside the tree or in a circle.
        const QFileInfoList subDirs =
            dir.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& fi : subDirs) {
            const QString sub = fi.absoluteFilePath();
            DeleteOldFiles(sub, mask, removeDirs, days, recursive);
            if (removeDirs)
                QDir().rmdir(sub); // succeeds only when the folder is empty
        }
    }

    if (removeDirs)
        QDir().rmdir(dir.absolutePath());
}

QString NewGUIDString() {
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return QString();
    QString s = id.toString(QUuid::WithBraces).toUpper();
    return s.size() == 38 ? s : QString();
}

namespace {

// Major and minor number of a version text such as "12", "22.04" or "6.1.0-18-amd64".
bool parseVersion(const QString& text, int& major, int& minor) {
    static const QRegularExpression re(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?"));
    const auto m = re.match(text);
    if (!m.hasMatch())
        return false;
    major = m.captured(1).toInt();
    minor = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
    return true;
}

QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
        value = value.mid(1, value.size() - 2);
        value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        value.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    }
    return value;
}

} // namespace

QString OSVersionTextFromOsRelease(const QByteArray& osRelease) {
    QString name;
    QString versionId;
    const QList<QByteArray> lines = osRelease.split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (key == QLatin1String("NAME"))
            name = unquote(line.mid(eq + 1));
        else if (key == QLatin1String("VERSION_ID"))
            versionId = unquote(line.mid(eq + 1));
    }
    int major = 0;
    int minor = 0;
    if (name.isEmpty() || !parseVersion(versionId, major, minor))
        return QString();
    return QStringLiteral("%1 %2.%3").arg(name).arg(major).arg(minor);
}

QString GetOSVersionText() {
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(QString::fromLatin1(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString text = OSVersionTextFromOsRelease(f.read(64 * 1024));
        if (!text.isEmpty())
            return text;
    }
    // No usable os-release: the product name with its version, or the kernel's.
    int major = 0;
    int minor = 0;
    QString name = QSysInfo::productType();
    if (!parseVersion(QSysInfo::productVersion(), major, minor)) {
        name = QSysInfo::kernelType();
        parseVersion(QSysInfo::kernelVersion(), major, minor);
    }
    if (name.isEmpty())
        name = QStringLiteral("unknown");
    else
        name[0] = name[0].toUpper();
    return QStringLiteral("%1 %2.%3").arg(name).arg(major).arg(minor);
}
