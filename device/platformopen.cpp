#include "device/platformopen.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QUrlQuery>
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

// How long the desktop's helper (xdg-open, xdg-email) gets to answer. It hands
// the address to the desktop and ends; one that is still running after this is
// showing the address itself and counts as having opened it.
constexpr int kHelperAnswerMs = 5000;

// Runs a desktop helper and waits for its answer: exit code 0 is success, any
// other code (no program for the address, the address refused) is a failure.
bool RunHelper(const QString& program, const QStringList& args) {
    auto* p = new QProcess;
    p->setProgram(program);
    p->setArguments(args);
    p->setStandardInputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->start();
    if (!p->waitForStarted(kHelperAnswerMs)) {
        delete p;
        return false;
    }
    if (!p->waitForFinished(kHelperAnswerMs)) {
        // Still showing the address: left to run; the object goes when it ends
        // (or with the program).
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        if (QCoreApplication::instance() && p->thread() == QCoreApplication::instance()->thread())
            p->setParent(QCoreApplication::instance());
        return true;
    }
    const bool ok = p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
    delete p;
    return ok;
}

bool SystemOpen(const QUrl& url) {
    // xdg-open gives an answer (the desktop's services only say whether the
    // helper started); without it the platform's own opener is the last resort.
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdgOpen.isEmpty())
        return RunHelper(xdgOpen, {QString::fromUtf8(url.toEncoded())});
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && QDesktopServices::openUrl(url);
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
    const QString folder = OpenableFolder();
    QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url.host().isEmpty() ? QUrl() : url;
    if (url.isValid() && scheme == QLatin1String("tel"))
        return url.path().trimmed().isEmpty() ? QUrl() : url;
    if (url.isValid() && scheme == QLatin1String("mailto")) {
        if (url.path().trimmed().isEmpty())
            return QUrl();
        // A mail address never carries an attachment from a page or a definition
        // (a mail program would attach any file the address names).
        QUrlQuery query(url);
        bool dropped = false;
        for (const auto& item : query.queryItems(QUrl::FullyEncoded)) {
            const QString key = QUrl::fromPercentEncoding(item.first.toLatin1()).trimmed().toLower();
            if (key.startsWith(QLatin1String("attach"))) {
                query.removeAllQueryItems(item.first);
                dropped = true;
            }
        }
        if (dropped)
            url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded), QUrl::StrictMode);
        return url;
    }
    QString path;
    if (url.isValid() && scheme == QLatin1String("file"))
        path = url.toLocalFile();
    else if (scheme.isEmpty())
        path = QDir::isAbsolutePath(text) ? text : QDir(folder).filePath(text);
    else
        return QUrl(); // any other scheme
    if (!IsInside(path, folder))
        return QUrl();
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
        const QString xdgEmail = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        return !xdgEmail.isEmpty() && RunHelper(xdgEmail, {QStringLiteral("--attach"), target.toLocalFile()});
    } catch (...) {
        return false;
    }
}
