/*
 * Looks a name up in the environment, then file by file, stopping at the first hit. The value and
 * origin lookups share this search, so both follow the same precedence.
 */
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {

const QString kRelativePath = QStringLiteral("TamberMobile/tamber-mobile.conf");

struct TFound {
    QString Value;
    QString Origin;
};

// QSettings reads "a, b" as a list; the setting is the text as written.
QString AsText(const QVariant& v) {
    // toString() on a list of several items would give an empty text, hence the join.
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

std::optional<TFound> Find(const char* name) {
    if (qEnvironmentVariableIsSet(name))
        return TFound{qEnvironmentVariable(name), QStringLiteral("environment")};
    const QString key = QString::fromLatin1(name);
    for (const QString& path : TamberSettingFiles()) {
        if (!QFileInfo(path).isFile())
            continue;
        QSettings file(path, QSettings::IniFormat);
        // A key present but blank counts as found, so it hides one in a later file.
        if (file.contains(key))
            return TFound{AsText(file.value(key)), path};
    }
    return std::nullopt;
}

} // namespace

QStringList TamberSettingFiles() {
    // The user's folder comes first in GenericConfigLocation, then XDG_CONFIG_DIRS.
    QStringList files;
    for (const QString& dir : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        files << QDir(dir).filePath(kRelativePath);
    // Keeps the first occurrence, so precedence survives a folder listed twice.
    files.removeDuplicates();
    return files;
}

std::optional<QString> TamberSettingValue(const char* name) {
    if (auto f = Find(name))
        return f->Value;
    return std::nullopt;
}

// Unset and set-to-empty look alike here; TamberSettingValue tells them apart.
QString TamberSetting(const char* name) {
    return TamberSettingValue(name).value_or(QString());
}

QString TamberSettingOrigin(const char* name) {
    if (auto f = Find(name))
        return f->Origin;
    return QString();
}
