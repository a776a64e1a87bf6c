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
#include <QSet>
#include <functional>
#include <optional>

namespace {

const QString SaveErrorMsg = QStringLiteral("Beim Sichern der Datenbank ist ein Fehler aufgetreten!");
const QString OpenErrorMsg = QStringLiteral("Die mobile Datenbank konnte nicht geöffnet werden!");

// Files older than days in folder, matching a name filter, except the names kept.
void DeleteOldFilesExcept(const QString& folder, const QString& mask, double days,
                          const std::function<bool(const QString&)>& keep) {
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList files = QDir(folder).entryInfoList(QStringList{mask}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& fi : files) {
        if (!fi.lastModified().isValid() || static_cast<double>(fi.lastModified().msecsTo(now)) / 86400000.0 <= days)
            continue;
        if (!keep(fi.fileName())) // asked only of old files: it may have to open them
            QFile::remove(fi.absoluteFilePath());
    }
}

// Whether a set-aside database (zlib-compressed or plain) still holds queue rows;
// one that cannot be read counts as holding them.
bool StoredCopyHoldsQueue(const QString& file, bool compressed) {
    QString plain = file;
    const QString temp = file + QStringLiteral(".check");
    if (compressed) {
        if (!DecompressFileTo(file, temp)) {
            RemoveDatabaseFile(temp);
            return true;
        }
        plain = temp;
    }
    qint64 rows = -1;
    {
        TMobileDB db;
        db.SetCrashSafe(false);
        db.SetDataSource(plain);
        if (db.Connect())
            rows = db.SQLSelectCount(QStringLiteral("MExport"), QString());
        db.Disconnect();
    }
    if (compressed)
        RemoveDatabaseFile(temp);
    return rows != 0;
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
    for (const char* own : {".sdb", ".sdb_", ".sdb__", ".txt", "-wal", "-shm", "-journal", ".new", ".lock"})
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
    if (!OwnsDataFolder())
        return false; // another instance's files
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
            // Set-aside databases go only once they hold no queue row; a damaged one,
            // which cannot be read, stays for support.
            const QString save = DBDataPath2;
            DeleteOldFilesExcept(DBDataPath2, QStringLiteral("*.sdb"), 30, [&save](const QString& n) {
                if (n == QLatin1String("work.sdb") || IsDigitsOnly(n.chopped(4)) ||
                    n.startsWith(QLatin1String("damaged-")))
                    return true;
                if (n.startsWith(QLatin1String("noconfig-")) || n.startsWith(QLatin1String("replaced-")))
                    return StoredCopyHoldsQueue(save + n, true);
                if (n.startsWith(QLatin1String("repaired-")))
                    return StoredCopyHoldsQueue(save + n, false);
                return false;
            });
            for (const QString& sub : QDir(DBDataPath2).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
                DeleteOldFiles(DBDataPath2 + sub, QStringLiteral("*.sdb"), false, 30, true);
            // Photo, signature and scan files go by age only when no queue row the
            // portal has not confirmed names them, the portal does not ask for them
            // and no photo waits for confirmation; when the queue cannot be read, none.
            // The queue is read only when an old file is found.
            std::optional<std::optional<QSet<QString>>> needed;
            DeleteOldFilesExcept(FotoPath, QStringLiteral("*"), 30, [&](const QString& n) {
                if (!needed)
                    needed = FilesStillNeeded();
                return !*needed || (*needed)->contains(n);
            });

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

std::optional<QSet<QString>> TMAppObject::FilesStillNeeded() {
    std::lock_guard guard0(*DB0);
    QSet<QString> names;
    {
        std::lock_guard guard(NewFilesLock);
        names = NewFiles;
    }
    const QString pending = GlobalValues.Get(39);
    if (!pending.isEmpty())
        names.insert(BareFileName(pending.mid(pending.indexOf(QLatin1Char('|')) + 1)));
    const QString work = DB0->DataSource().isEmpty() ? DBDataPath + QStringLiteral("work.sdb") : DB0->DataSource();
    if (!QFile::exists(work) || !DB0->Connect())
        return std::nullopt;
    bool read = false;
    {
        TLocalQuery q(*DB0);
        // Marker rows (the portal's requests) included.
        read = DB0->SQLSelect(QStringLiteral("Value1"), QStringLiteral("MExport"),
                              QStringLiteral("(DType BETWEEN 50 AND 99) AND IFNULL(Value5,'')<>'2'"), QString(),
                              q.get());
        for (; read && !q->Eof(); q->Next())
            names.insert(BareFileName(q->AsString(1)));
    }
    DB0->Disconnect();
    if (!read)
        return std::nullopt;
    std::lock_guard guard1(*DB1);
    const bool wasConnected = DB1->Connected();
    if (QFile::exists(DB1->DataSource()) && DB1->EnsureConnected()) {
        TLocalQuery q(*DB1);
        if (DB1->SQLSelect(QStringLiteral("Value1"), QStringLiteral("MBlob"), QStringLiteral("Status='0'"), QString(),
                           q.get()))
            for (; !q->Eof(); q->Next())
                names.insert(BareFileName(q->AsString(1)));
    }
    if (!wasConnected)
        DB1->Disconnect();
    return names;
}

QString TMAppObject::ConfirmedQueueRowCondition() {
    // A file row is confirmed by the portal's file list (Value5 "2"); a value row by
    // the 200 of a queue export that carried it (every export carries the whole
    // queue, so each row up to the highest Id of such an export has arrived). A
    // marker row (negative Id) is the portal's own request: it is made again for as
    // long as the portal asks, and its file is kept meanwhile (see DataSave).
    return QStringLiteral("(Id<0 OR ((DType BETWEEN 50 AND 99) AND IFNULL(Value5,'')='2') OR "
                          "(NOT (DType BETWEEN 50 AND 99) AND Id<=IFNULL((SELECT MAX(MaxId) FROM MSentExport),0)))");
}

bool TMAppObject::EnsureSentExportTable() {
    return DB0->ExecSQLStatement(QStringLiteral("CREATE TABLE IF NOT EXISTS MSentExport(Id INTEGER PRIMARY KEY, "
                                                "Sent TEXT NOT NULL, MaxId INTEGER NOT NULL)"));
}

void TMAppObject::HoldNewFile(const QString& path) {
    std::lock_guard guard(NewFilesLock);
    NewFiles.insert(BareFileName(path));
}

void TMAppObject::ReleaseNewFile(const QString& path) {
    std::lock_guard guard(NewFilesLock);
    NewFiles.remove(BareFileName(path));
}

QString TMAppObject::UploadedIdListFile() const {
    return DBDataPath + QString::number(License.load()) + QStringLiteral(".txt");
}

bool TMAppObject::ApplyUploadedIdList() {
    std::lock_guard guard0(*DB0);
    const QString idFile = UploadedIdListFile();
    if (!QFile::exists(idFile))
        return false;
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
            // Never taking back a portal confirmation ("2").
            allMarked = DB0->SQLUpdate(QStringLiteral("MExport"), QStringLiteral("Value5=%1").arg(PlainQuoted(Status1)),
                                       QStringLiteral("Id=%1 AND IFNULL(Value5,'')<>'2'").arg(isNumber ? id : 0)) &&
                        allMarked;
        }
        file.close();
    }
    return allMarked;
}

void TMAppObject::CleanupExportQueue() {
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    const QString age = QStringLiteral(" AND julianday(%1)-julianday(Created)").arg(DB0->SQLNow());
    const QString exportTable = QStringLiteral("MExport");
    // The record of confirmed exports; without it no value row counts as confirmed.
    EnsureSentExportTable();
    TTransaction transaction(*DB0);

    // File rows queued with a value in their upload mark (a photo's position, from
    // before the position moved to Value2): the value moves aside, the row is queued.
    DB0->ExecSQLStatement(QueueMarks::RepairStatement(exportTable));

    // The list goes only once its marks are committed (below).
    const bool idListMarked = ApplyUploadedIdList();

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
                    // The portal has this file. Its name may have come back for a newer
                    // picture (the clock went back): a file that another queue row names
                    // and the portal has not confirmed stays.
                    const QString local = CheckBlobFileName(value1);
                    const QString bare = BareFileName(value1);
                    const int others = DB0->SQLSelectCount(
                        exportTable,
                        QStringLiteral("(DType BETWEEN 50 AND 99) AND IFNULL(Value5,'')<>'2' AND NOT (%1) AND "
                                       "(Value1=%2 OR substr(Value1,-%3)=%4 OR substr(Value1,-%3)=%5)")
                            .arg(key, PlainQuoted(value1))
                            .arg(bare.size() + 1)
                            .arg(PlainQuoted(QLatin1Char('/') + bare), PlainQuoted(QLatin1Char('\\') + bare)));
                    bool inTheMaking = false;
                    {
                        std::lock_guard guard(NewFilesLock);
                        inTheMaking = NewFiles.contains(bare);
                    }
                    if (!local.isEmpty() && others == 0 && !inTheMaking)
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
    // Nothing leaves the queue before the portal has it, whatever the clock says:
    // each age rule below deletes only confirmed rows, and never the newest row
    // (its Id is the high-water mark new rows count on, so no Id comes back).
    const QString deletable = QStringLiteral(" AND ") + ConfirmedQueueRowCondition() +
                              QStringLiteral(" AND Id<(SELECT MAX(Id) FROM MExport)");
    for (int order : orders) {
        if (DB1->SQLSelectCount(QStringLiteral("MOrder"), QStringLiteral("Id=%1").arg(order)) != 0)
            continue;
        const QString orderWhere = QStringLiteral("MOrder=%1").arg(order);
        if (DB0->SQLSelectCount(exportTable, orderWhere + QStringLiteral(" AND NOT ") +
                                                 ConfirmedQueueRowCondition()) != 0)
            continue;
        if (DB0->SQLSelectCount(exportTable, orderWhere + age + QStringLiteral("<1")) != 0)
            continue;
        if (DB0->SQLDelete(exportTable, orderWhere + deletable))
            DB0->SQLDelete(QStringLiteral("MData"), orderWhere);
    }

    DB0->SQLDelete(exportTable, QStringLiteral("MOrder<0") + age + QStringLiteral(">6") + deletable);
    DB0->SQLDelete(QStringLiteral("MData"), QStringLiteral("MOrder<0 AND MOrder NOT IN (SELECT MOrder FROM MExport)"));
    DB0->SQLDelete(QStringLiteral("MData"), QStringLiteral("MOrder=0"));
    DB0->SQLDelete(exportTable, QStringLiteral("MOrder=0") + age + QStringLiteral(">6") + deletable);
    DB0->SQLDelete(exportTable, QStringLiteral("Id>0") + age + QStringLiteral(">6*7") + deletable);
    if (transaction.Commit() && idListMarked)
        QFile::remove(UploadedIdListFile());
}
