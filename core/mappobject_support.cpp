// Support mail: the device's databases, backups or photos go to the support
// mailbox in batches of at most 35 attachments.
#include "core/mappobject.h"
#include "data/mobiledb.h"
#include "net/smtpclient.h"
#include "common/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace {

constexpr int kBatchSize = 35;

// Built anew from the environment on each call; both values must be set before mail is attempted.
struct TSupportSettings {
    QString Host;    // host[:port]
    QString Mailbox; // the support address
    bool Configured() const { return !Host.isEmpty() && !Mailbox.isEmpty(); }
};

TSupportSettings SupportSettings() {
    return {TamberSetting("TAMBER_SMTP_HOST").trimmed(), TamberSetting("TAMBER_SUPPORT_MAIL").trimmed()};
}

// Full paths of the plain files of a folder matching a mask ("*.*" means every file).
QStringList MatchingFiles(const QString& folder, const QString& mask) {
    // As a Qt wildcard "*.*" would demand a dot in the name and miss files without an extension.
    const QString filter = mask == QLatin1String("*.*") ? QStringLiteral("*") : mask;
    QDir dir(folder);
    QStringList paths;
    for (const QFileInfo& info : dir.entryInfoList({filter}, QDir::Files | QDir::Hidden, QDir::Name))
        paths.append(info.absoluteFilePath());
    return paths;
}

// Why the last support mail of this thread was not sent (the SMTP client's error text).
thread_local QString lastMailError;

} // namespace

bool TMAppObject::SendSupportMail(const QString& tag, const QStringList& attachments) {
    const TSupportSettings settings = SupportSettings();
    if (!settings.Configured())
        return false;
    QString sender = GetSysValue(25).trimmed();
    if (sender.isEmpty())
        sender = settings.Mailbox;
    TSMTPClient client;
    client.SetHost(settings.Host);
    client.SetFrom(sender, QString());
    client.SetRecipient(settings.Mailbox, QString(), true);
    client.SetSubject(QStringLiteral("%1: %2").arg(GetSysValue(2), tag));
    for (const QString& path : attachments)
        client.AddAttachment(path);
    if (client.SendMessage())
        return true;
    lastMailError = client.GetSMTPErrorMsg();
    qWarning("Support mail \"%s\" not sent: %s", qPrintable(tag), qPrintable(lastMailError));
    return false;
}

bool TMAppObject::SendDBToSupport(const QString& fileMask) {
    bool result = true;
    bool configurationReported = false;
    bool failureReported = false;
    auto send = [&](const QString& tag, const QStringList& files) {
        if (!SupportSettings().Configured()) {
            if (!configurationReported)
                ShowErrorMsg(
                    QStringLiteral("Kein Support-Mailserver eingerichtet (TAMBER_SMTP_HOST, TAMBER_SUPPORT_MAIL)"));
            configurationReported = true;
            result = false;
            return;
        }
        ShowInfoMsg(QStringLiteral("%1 Dateien zum Versand gefunden").arg(files.size()));
        if (SendSupportMail(tag, files))
            return;
        // The technician learns that the mail did not go (once per call; the other batches are still tried).
        if (!failureReported) {
            const QString reason = lastMailError.trimmed();
            ShowErrorMsg(reason.isEmpty() ? QStringLiteral("Die Daten konnten nicht an den Support gesendet werden!")
                                          : QStringLiteral("Die Daten konnten nicht an den Support gesendet werden "
                                                           "(%1).")
                                                .arg(reason));
            failureReported = true;
        }
        result = false;
    };

    QStringList files;
    {
        std::lock_guard guard(*DB0);
        const bool wasConnected = DB0->Connected();
        DB0->Disconnect();
        files = MatchingFiles(DBDataPath, fileMask);
        if (wasConnected)
            DB0->Connect();
    }
    if (!files.isEmpty())
        send(QStringLiteral("intern"), files);

    // The save folder itself, then each of its subfolders (one level deep).
    QList<QPair<QString, QString>> folders{{DBDataPath2, QStringLiteral("-")}};
    for (const QString& name : QDir(DBDataPath2).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders.append({DBDataPath2 + name + QLatin1Char('/'), name});
    for (const auto& [folder, tag] : folders) {
        const QStringList all = MatchingFiles(folder, fileMask);
        for (qsizetype i = 0; i < all.size(); i += kBatchSize)
            send(tag, all.mid(i, kBatchSize));
    }
    return result;
}
