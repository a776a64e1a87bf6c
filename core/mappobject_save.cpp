// The save: compressed copy and dated backups of the work database, clean-up of
// old files, reconciliation of the export queue with the portal's file list, and
// the hand-over copy for the transfer.
#include "common/utils.h"
#include "common/zlib.h"
#include "core/dbscope.h"
#include "core/fileops.h"
#include "core/mappobject.h"
#include "core/queuemarks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <functional>

namespace {

const QString SaveErrorMsg = QStringLiteral("Beim Sichern der Datenbank ist ein Fehler aufgetreten!");
const QString OpenErrorMsg = QStringLiteral("Die mobile Datenbank konnte nicht geöffnet werden!");

// Files older than days in folder, matching a name filter, except the names kept.
void DeleteOldFilesExcept(const QString& folder, const QString& mask, double days,
                          const std::function<bool(const QString&)>& keep) {
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList files = QDir(folder).entryInfoList(QStringList{mask}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& fi : files) {
        if (keep(fi.fileName()) || !fi.lastModified().isValid())
            continue;
        if (static_cast<double>(fi.lastModified().msecsTo(now)) / 86400000.0 > days)
            QFile::remove(fi.absoluteFilePath());
    }
}

QString CanonicalFolder(const QString& folder) {
    const QString c = QFileInfo(folder).canonicalFilePath();
    return c.isEmpty() ? QString() : c + QLatin1Char('/');
}

} // namespace

QString TMAppObject::GetBackupFileName(TDateTime when) {
    return DaysToDateTime(when).toString(QStringLiteral("yyMMddHHmmsszzz")) + QStringLiteral(".sdb");
}

// True when path, after resolving ".." and links, lies inside the photo folder or
// the data folder (but not among the program's own database and list files).
bool TMAppObject::IsInsideDataFolders(const QString& path) const {
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    QString resolved = fi.canonicalFilePath();
    if (resolved.isEmpty()) {
        const QString dir = QFileInfo(fi.absolutePath()).canonicalFilePath();
        if (dir.isEmpty())
            return false;
        resolved = dir + QLatin1Char('/') + name;
    }
    const QString fotos = CanonicalFolder(FotoPath);
    if (!fotos.isEmpty() && resolved.startsWith(fotos))
        return true;
    const QString data = CanonicalFolder(DBDataPath);
    const QString save = CanonicalFolder(DBDataPath2);
    if (data.isEmpty() || !resolved.startsWith(data) || (!save.isEmpty() && resolved.startsWith(save)))
        return false;
    const QString lower = QFileInfo(resolved).fileName().toLower();
    for (const char* own : {".sdb", ".sdb_", ".sdb__", ".txt", "-wal", "-shm", "-journal", ".new"})
        if (lower.endsWith(QLatin1String(own)))
            return false;
    return true;
}

QString TMAppObject::CheckBlobFileName(const QString& fileName) const {
    if (!fileName.isEmpty() && QFile::exists(fileName))
        return IsInsideDataFolders(fileName) ? fileName : QString();
    const QString name = BareFileName(fileName);
    const QString moved = FotoPath + name;
    return IsInsideDataFolders(moved) ? moved : QString();
}

bool TMAppObject::DataSave(bool checkBlobDB, bool noSaveWorkDB) {
    QStringList errors;
    bool ok = true;
    {
        std::lock_guard saveGuard(SaveLock);
        std::lock_guard guard0(*DB0);
        // The file is copied below: nobody may hold it open meanwhile.
        DB0->Disconnect();
        if (License == 106)
            noSaveWorkDB = true; // no backups for that tenant
        const QString work = DB0->DataSource().isEmpty() ? DBDataPath + QStringLiteral("work.sdb") : DB0->DataSource();

        // The one compression of the save; the tenant copy below reuses its bytes.
        const QString savedCopy = DBDataPath2 + QStringLiteral("work.sdb");
        if (!noSaveWorkDB && !CompressFileTo(work, savedCopy)) {
            errors << SaveErrorMsg;
            ok = false;
        }

        QString backupFolder;
        {
            std::lock_guard stateGuard(StateLock);
            // Follows the tenant: a folder chosen before the tenant was known would
            // otherwise collect the backups for good.
            if (SDCardPath.isEmpty() || License > 0)
                SDCardPath = DBDataPath2 + QString::number(License.load()) + QLatin1Char('/');
            backupFolder = SDCardPath;
        }

        if (ok && !backupFolder.isEmpty() && License > 0 && !noSaveWorkDB) {
            const QString copy = backupFolder + QStringLiteral("work.sdb");
            const bool plain = !DB0->Password().isEmpty();
            const bool copied = QDir().mkpath(backupFolder) &&
                                CopyFileAtomic(plain ? work : savedCopy, copy) &&
                                CopyFileAtomic(copy, backupFolder + GetBackupFileName(NowDays()));
            if (!copied) {
                errors << SaveErrorMsg;
                ok = false;
            } else {
                // The newest 101 names ("work.sdb" among them) and every copy of the last day stay.
                QStringList names = QDir(backupFolder).entryList(QStringList{QStringLiteral("*.sdb")}, QDir::Files);
                names.sort();
                const QString dayAgo = GetBackupFileName(NowDays() - 1);
                for (qsizetype i = names.size() - 102; i >= 0; --i)
                    if (names.at(i) < dayAgo)
                        QFile::remove(backupFolder + names.at(i));
            }
        }

        if (ok) {
            // Old files; the live databases and the stored configurations are kept
            // however old they are.
            DeleteOldFilesExcept(DBDataPath, QStringLiteral("*.sdb"), 30, [](const QString& n) {
                return n == QLatin1String("work.sdb") || n == QLatin1String("import.sdb");
            });
            DeleteOldFilesExcept(DBDataPath2, QStringLiteral("*.sdb"), 30, [](const QString& n) {
                return n == QLatin1String("work.sdb") || IsDigitsOnly(n.chopped(4));
            });
            for (const QString& sub : QDir(DBDataPath2).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
                DeleteOldFiles(DBDataPath2 + sub, QStringLiteral("*.sdb"), false, 30, true);
            DeleteOldFiles(FotoPath, QStringLiteral("*"), false, 30, false);

            if (checkBlobDB) {
                if (QFile::exists(work) && DB0->Connect()) {
                    CleanupExportQueue();
                    DB0->Disconnect();
                } else {
                    errors << OpenErrorMsg;
                }
            }

            // While a transfer runs it reads the hand-over copy: leave that alone. The
            // copy is not flushed to disk: it is made again by every save, and a damaged
            // one only leaves one transfer without queue (the queue stays in work.sdb).
            if (!TransferWorking)
                CopyFileAtomicUnsynced(work, DBDataPath + QStringLiteral("export.sdb_"));
        }
    }
    for (const QString& e : errors)
        ShowErrorMsg(e);
    return ok;
}

void TMAppObject::CleanupExportQueue() {
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    const QString age = QStringLiteral(" AND julianday(%1)-julianday(Created)").arg(DB0->SQLNow());
    const QString exportTable = QStringLiteral("MExport");
    TTransaction transaction(*DB0);

    // File rows queued with a value in their upload mark (a photo's position, from
    // before the position moved to Value2): the value moves aside, the row is queued.
    DB0->ExecSQLStatement(QueueMarks::RepairStatement(exportTable));

    // Files the last transfer uploaded (never taking back a portal confirmation).
    const QString idFile = DBDataPath + QString::number(License.load()) + QStringLiteral(".txt");
    if (QFile::exists(idFile)) {
        QFile file(idFile);
        bool allMarked = file.open(QIODevice::ReadOnly | QIODevice::Text);
        if (allMarked) {
            QTextStream in(&file);
            while (!in.atEnd()) {
                const QString line = in.readLine().trimmed();
                if (line.isEmpty())
                    continue;
                bool isNumber = false;
                const qint64 id = line.toLongLong(&isNumber);
                allMarked = DB0->SQLUpdate(exportTable, QStringLiteral("Value5=%1").arg(PlainQuoted(Status1)),
                                           QStringLiteral("Id=%1 AND IFNULL(Value5,'')<>'2'").arg(isNumber ? id : 0)) &&
                            allMarked;
            }
            file.close();
        }
        if (allMarked)
            QFile::remove(idFile);
    }

    // The portal's confirmations and requests.
    bool copyImport = false;
    if (DB1->EnsureConnected()) {
        TLocalQuery q(*DB1);
        if (DB1->SQLSelect(QStringLiteral("MId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
                                          "Status,Employee,Device,Created,Id"),
                           QStringLiteral("MBlob"), QString(), QString(), q.get())) {
            for (; !q->Eof(); q->Next()) {
                const qint64 mid = q->AsInteger(1);
                const QString value1 = q->AsString(6);
                const QString key = QStringLiteral("Id=%1 AND MOrder=%2 AND Value1=%3 AND DType=%4 AND Offset1=%5 "
                                                   "AND Offset2=%6")
                                        .arg(QString::number(mid), q->AsString(2), PlainQuoted(value1), q->AsString(3),
                                             q->AsString(4), q->AsString(5));
                if (q->AsString(11) == Status1) {
                    const QString local = CheckBlobFileName(value1);
                    if (!local.isEmpty())
                        QFile::remove(local);
                    DB0->SQLUpdate(exportTable, QStringLiteral("Value5=%1").arg(PlainQuoted(Status2)), key);
                    continue;
                }
                const int pending = DB0->SQLSelectCount(exportTable, key + QStringLiteral(" AND Value5 IS NULL"));
                if (pending == 0) {
                    if (DB0->SQLSelectCount(exportTable, key) == 0) {
                        QStringList values{QString::number(-mid)};
                        for (int col = 2; col <= 14; ++col)
                            values << (col == 10 ? QStringLiteral("NULL") : DB0->SQLQuotedString(q->AsString(col)));
                        DB0->SQLInsert(exportTable,
                                       QStringLiteral("Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,"
                                                      "Value5,Status,Employee,Device,Created"),
                                       values.join(QLatin1Char(',')));
                    }
                    copyImport = true;
                } else if (pending > 0) {
                    // An upload is pending: do not request the file a second time.
                    DB1->SQLUpdate(QStringLiteral("MBlob"), QStringLiteral("Status=NULL"),
                                   QStringLiteral("Id=%1").arg(q->AsInteger(15)));
                }
            }
        }
    }
    const QString checkBlob = DBDataPath + QStringLiteral("checkblob.sdb");
    if (copyImport && !QFile::exists(checkBlob)) {
        const QString import = DB1->DataSource();
        DB1->Disconnect();
        CopyFileAtomic(import, checkBlob);
        DB1->Connect();
    }

    // Orders the portal no longer delivers, with nothing outstanding and nothing
    // from the last day. A failed count (-1) never counts as "no row".
    QList<int> orders;
    {
        TLocalQuery q(*DB0);
        if (DB0->SQLSelect(QStringLiteral("DISTINCT MOrder"), QStringLiteral("MData"), QStringLiteral("MOrder>0"),
                           QString(), q.get()))
            for (; !q->Eof(); q->Next())
                orders << static_cast<int>(q->AsInteger(1));
    }
    for (int order : orders) {
        if (DB1->SQLSelectCount(QStringLiteral("MOrder"), QStringLiteral("Id=%1").arg(order)) != 0)
            continue;
        const QString orderWhere = QStringLiteral("MOrder=%1").arg(order);
        if (DB0->SQLSelectCount(exportTable, orderWhere + QStringLiteral(" AND ") +
                                                 QueueMarks::NotConfirmedCondition()) != 0)
            continue;
        if (DB0->SQLSelectCount(exportTable, orderWhere + age + QStringLiteral("<1")) != 0)
            continue;
        DB0->SQLDelete(QStringLiteral("MData"), orderWhere);
        DB0->SQLDelete(exportTable, orderWhere);
    }

    DB0->SQLDelete(exportTable, QStringLiteral("MOrder<0") + age + QStringLiteral(">6"));
    DB0->SQLDelete(QStringLiteral("MData"), QStringLiteral("MOrder<0 AND MOrder NOT IN (SELECT MOrder FROM MExport)"));
    DB0->SQLDelete(QStringLiteral("MData"), QStringLiteral("MOrder=0"));
    DB0->SQLDelete(exportTable, QStringLiteral("MOrder=0") + age + QStringLiteral(">6"));
    DB0->SQLDelete(exportTable, QStringLiteral("Id>0") + age + QStringLiteral(">6*7"));
    transaction.Commit();
}
