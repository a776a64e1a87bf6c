/*
 * Decides which addresses and files may leave the program and hands them to the desktop or to an
 * installed replacement. OpenURL, which OpenApp and OpenPDF also use, sends the text through
 * OpenableAddress and the result to DesktopOpen; ShareFile makes the same check before it calls
 * the sharer or xdg-email. Opener, sharer and folder are process-wide and share one mutex. Files
 * pass only after SetOpenableFolder has named an existing folder.
 */
#include "device/platformopen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <mutex>

namespace {

std::mutex& OpenerLock() {
    static std::mutex m;
    return m;
}

TDesktopOpener& InstalledOpener() {
    static TDesktopOpener opener;
    return opener;
}

TFileSharer& InstalledSharer() {
    static TFileSharer sharer;
    return sharer;
}

QString& Folder() {
    static QString folder;
    return folder;
}

bool SystemOpen(const QUrl& url) {
    // The platform plugin knows the desktop's opener; the offscreen and minimal
    // plugins do not, and a program without a GUI application has no plugin.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QDesktopServices::openUrl(url))
        return true;
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (xdgOpen.isEmpty())
        return false;
    // True means that xdg-open was started, not that the address was opened in the end.
    return QProcess::startDetached(xdgOpen, {QString::fromUtf8(url.toEncoded())});
}

// Both paths must exist, and ".." and links are resolved before the comparison. The added slash
// matters: with root /srv/data, the file /srv/data2/a.pdf is refused, and so is /srv/data itself.
bool IsInside(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(path).canonicalFilePath(); // links resolved; empty when missing
    return !root.isEmpty() && !file.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

} // namespace

void SetDesktopOpener(TDesktopOpener opener) {
    std::lock_guard<std::mutex> lock(OpenerLock());
    InstalledOpener() = std::move(opener);
}

bool DesktopOpen(const QUrl& url) {
    TDesktopOpener opener;
    {
        // Only the copy is made under the lock. An opener that itself called SetDesktopOpener
        // would otherwise block on the mutex its own thread holds.
        std::lock_guard<std::mutex> lock(OpenerLock());
        opener = InstalledOpener();
    }
    try {
        return opener ? opener(url) : SystemOpen(url);
    } catch (...) {
        return false;
    }
}

void SetOpenableFolder(const QString& folder) {
    std::lock_guard<std::mutex> lock(OpenerLock());
    Folder() = folder;
}

QString OpenableFolder() {
    std::lock_guard<std::mutex> lock(OpenerLock());
    return Folder();
}

QUrl OpenableAddress(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty())
        return QUrl();
    // Read once, so a relative path is resolved and checked against the same folder even if
    // another thread changes it meanwhile.
    const QString folder = OpenableFolder();
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url.host().isEmpty() ? QUrl() : url;
    // These schemes carry their target in the path: "tel:123" has the path "123", while
    // "mailto:?subject=x" has an empty one and is refused.
    if (url.isValid() && (scheme == QLatin1String("tel") || scheme == QLatin1String("mailto")))
        return url.path().trimmed().isEmpty() ? QUrl() : url;
    // A text without a scheme is taken as a path even when it is no valid strict URL, as with the
    // blank in "a b.pdf".
    QString path;
    if (url.isValid() && scheme == QLatin1String("file"))
        path = url.toLocalFile();
    else if (scheme.isEmpty())
        path = QDir::isAbsolutePath(text) ? text : QDir(folder).filePath(text);
    else
        return QUrl(); // any other scheme
    if (!IsInside(path, folder))
        return QUrl();
    // The opener gets the resolved file that passed the check, not the link or relative path that
    // was asked for.
    return QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath());
}

bool OpenURL(const QString& url) {
    const QUrl target = OpenableAddress(url);
    if (!target.isValid()) {
        qWarning("Address not opened (only http, https, tel, mailto and files of the data folder): %s",
                 qPrintable(url.left(200)));
        return false;
    }
    return DesktopOpen(target);
}

bool OpenApp(const QString& appName, const QString& appURL) {
    Q_UNUSED(appName);
    return OpenURL(appURL);
}

bool OpenPDF(const QString& document) {
    // Returns before OpenURL, so a call without a document leaves no warning in the log.
    if (document.trimmed().isEmpty())
        return false;
    return OpenURL(document);
}

void SetFileSharer(TFileSharer sharer) {
    std::lock_guard<std::mutex> lock(OpenerLock());
    InstalledSharer() = std::move(sharer);
}

bool CanShareFiles() {
    {
        std::lock_guard<std::mutex> lock(OpenerLock());
        if (InstalledSharer())
            return true;
    }
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
}

bool ShareFile(const QString& file) {
    const QUrl target = OpenableAddress(file);
    // OpenableAddress also lets web addresses and subfolders through; neither can be attached to a
    // mail.
    if (!target.isValid() || !target.isLocalFile() || !QFileInfo(target.toLocalFile()).isFile())
        return false;
    TFileSharer sharer;
    {
        std::lock_guard<std::mutex> lock(OpenerLock());
        sharer = InstalledSharer();
    }
    try {
        if (sharer)
            return sharer(target.toLocalFile());
        // The option and the path are separate arguments, so a blank in the file name does not
        // split it.
        const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        return !xdgEmail.isEmpty() &&
               QProcess::startDetached(xdgEmail, {QStringLiteral("--attach"), target.toLocalFile()});
    } catch (...) {
        return false;
    }
}
