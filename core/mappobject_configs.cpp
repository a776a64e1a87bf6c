// Stored configurations: switching the active work database, the repair that
// keeps only the portal values, and the list of stored configurations.
//
// These operations move database files behind the shared database objects. They
// claim TransferWorking for their whole run (the same atomic test-and-set a
// transfer cycle uses), so a cycle can neither be running nor start meanwhile.
#include "common/utils.h"
#include "common/zlib.h"
#include "core/dbscope.h"
#include "core/fileops.h"
#include "core/mappobject.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

const QString TransferRunningMsg =
    QStringLiteral("Es läuft gerade ein Datentransfer. Bitte versuchen Sie es später noch einmal.");
const QString StoreFailedMsg = QStringLiteral("Beim Sichern der Datenbank ist ein Fehler aufgetreten!");
const QString DatabaseInUseMsg = QStringLiteral(
    "Die mobile Datenbank wird von einem anderen Programm verwendet. Es wurde nichts geändert.");
const QString FolderHeldMsg = QStringLiteral("Tamber Mobile läuft bereits mit diesen Daten. Es wurde nichts geändert.");

// Holds TransferWorking for the lifetime of the object when it could be claimed.
class TTransferClaim {
public:
    explicit TTransferClaim(std::atomic_bool& flag) : Flag(flag) {
        bool expected = false;
        Claimed = Flag.compare_exchange_strong(expected, true);
    }
    ~TTransferClaim() {
        if (Claimed)
            Flag = false;
    }
    TTransferClaim(const TTransferClaim&) = delete;
    TTransferClaim& operator=(const TTransferClaim&) = delete;
    bool Claimed = false;

private:
    std::atomic_bool& Flag;
};

// A portal value of a database object that is already connected.
QString ReadPortalValue(TMobileDB& db, int id) {
    const QString raw =
        db.SQLSelectScalar(QStringLiteral("SysValue"), QStringLiteral("SysData"), QStringLiteral("Id=%1").arg(id), {});
    return raw.isEmpty() ? QString() : HexToDecompressedText(raw, true).value_or(QString());
}

// Connected to a file that is really a work database (SysData readable).
bool ConnectsAsDatabase(TMobileDB& db) {
    return QFile::exists(db.DataSource()) && db.Connect() &&
           db.SQLSelectCount(QStringLiteral("SysData"), QString()) >= 0;
}

} // namespace

int TMAppObject::ChangeDB(int configuration) {
    if (!OwnsDataFolder()) {
        ShowErrorMsg(FolderHeldMsg);
        return -1;
    }
    int result = -1;
    {
        TTransferClaim claim(TransferWorking);
        if (claim.Claimed)
            result = ChangeDBLocked(configuration);
    }
    if (result < 0)
        ShowErrorMsg(result == -1 ? TransferRunningMsg : result == -3 ? DatabaseInUseMsg : StoreFailedMsg);
    return result;
}

// The switch itself; the caller holds TransferWorking. -2 when the active database
// could not be stored completely, -3 when it is held by another program (nothing
// was changed in both cases).
int TMAppObject::ChangeDBLocked(int configuration) {
    std::lock_guard saveGuard(SaveLock);
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    std::lock_guard guard3(*DB3);
    const QString work = DBDataPath + QStringLiteral("work.sdb");
    const QString savedCopy = DBDataPath2 + QStringLiteral("work.sdb");
    DB0->SetDataSource(work);
    DB1->Disconnect();
    DB3->Disconnect();

    // Where the active configuration is stored: only a number names a file. The
    // database is opened first, so that its write-ahead log is folded into the file
    // when it is closed again: the stored copy then holds every commit.
    QString current;
    bool damaged = false;
    if (QFile::exists(work)) {
        DB0->Disconnect();
        const bool opened = ConnectsAsDatabase(*DB0);
        const int code = DB0->SQLErrorCode();
        QString number;
        if (opened) {
            number = ReadPortalValue(*DB0, 7);
            // The upload marks of the Id list belong into the stored copy (the list
            // itself is deleted with the folder's lists below).
            ApplyUploadedIdList();
        }
        const bool closed = DB0->Disconnect();
        if (!opened && !IsDamagedDatabaseCode(code))
            return -3; // busy or unreadable: another program holds it
        if (opened && (!closed || HasPendingLog(work)))
            return -2; // the log could not be folded in: the file alone is not complete
        damaged = !opened;
        if (!damaged)
            current = IsDigitsOnly(number) ? DBDataPath2 + number + QStringLiteral(".sdb")
                                           : DBDataPath2 + QStringLiteral("noconfig-") + GetBackupFileName(NowDays());
    }
    const QString target =
        configuration >= 0 ? DBDataPath2 + QString::number(configuration) + QStringLiteral(".sdb") : QString();

    // Store the active database before anything of it is deleted, and prove the
    // stored copy complete (it opens and holds the whole queue); a damaged one is
    // kept aside as it is, with its log.
    if (!current.isEmpty()) {
        if (!StoreVerifiedCopy(work, current))
            return -2;
        QFile::remove(savedCopy);
    } else if (damaged) {
        if (!MoveDatabaseFile(work, DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays())))
            return -2;
    }

    DeleteOldFiles(DBDataPath, QStringLiteral("*.sdb"), false, 0, false);
    DeleteOldFiles(DBDataPath, QStringLiteral("*.txt"), false, 0, false);
    RemoveDatabaseFile(work);

    int r = 0;
    if (target.isEmpty() || !QFile::exists(target)) {
        r = 3;
    } else if (DecompressFileTo(target, work) && ConnectsAsDatabase(*DB0)) {
        // The activated configuration lives as work.sdb (and its saved copy) now.
        MoveFileReplacing(target, savedCopy);
        r = 2;
    } else {
        // The stored file is damaged: it stays where it is for support, and the
        // previous configuration comes back.
        DB0->Disconnect();
        RemoveDatabaseFile(work);
        if (!current.isEmpty() && DecompressFileTo(current, work) && ConnectsAsDatabase(*DB0)) {
            // Active again: its stored file becomes the saved copy (it is stored anew below).
            MoveFileReplacing(current, savedCopy);
            r = 0;
        } else {
            r = 1;
        }
    }

    if (r <= 1) {
        ChangeDBLocked(-1);
    } else {
        for (const char* name : {"import.sdb", "import.sdb_", "import.sdb__", "export.sdb", "export.sdb_"})
            RemoveDatabaseFile(DBDataPath + QLatin1String(name));
    }
    DB0->Disconnect();
    return r;
}

// Compresses a closed database file to dest and proves the result: decompressed
// beside it, it opens and holds as many queue rows as the original. dest is only
// replaced by a proven copy; on any failure the old dest stays.
bool TMAppObject::StoreVerifiedCopy(const QString& source, const QString& dest) {
    auto queueRows = [](const QString& file) {
        TMobileDB db;
        db.SetCrashSafe(false);
        db.SetDataSource(file);
        const qint64 n = ConnectsAsDatabase(db) ? db.SQLSelectCount(QStringLiteral("MExport"), QString()) : -1;
        db.Disconnect();
        return n;
    };
    const qint64 expected = queueRows(source);
    if (expected < 0)
        return false;
    const QString candidate = dest + QStringLiteral(".new");
    const QString check = dest + QStringLiteral(".check");
    bool ok = CompressFileTo(source, candidate) && DecompressFileTo(candidate, check) && queueRows(check) == expected;
    RemoveDatabaseFile(check);
    // A stored file of that name is another database of the same configuration
    // number (the device was set up anew meanwhile): it is kept aside, not replaced.
    if (ok && QFile::exists(dest))
        ok = MoveFileReplacing(dest, DBDataPath2 + QStringLiteral("replaced-") + GetBackupFileName(NowDays()));
    ok = ok && MoveFileReplacing(candidate, dest);
    if (!ok)
        QFile::remove(candidate);
    return ok;
}

bool TMAppObject::RepairDB() {
    bool result = false;
    bool refused = false;
    {
        TTransferClaim claim(TransferWorking);
        refused = !claim.Claimed;
        if (!refused) {
            std::lock_guard saveGuard(SaveLock);
            std::lock_guard guard0(*DB0);
            std::lock_guard guard1(*DB1);
            if (!OwnsDataFolder() || !DB0->Disconnect())
                return false;
            const QString work = DBDataPath + QStringLiteral("work.sdb");
            const QString old = work + QStringLiteral("_");
            DB0->SetDataSource(work);
            DB1->Disconnect();
            const QString importSource = DB1->DataSource();
            DB1->SetDataSource(old);
            // Left by a repair that was cut short, it may be the only copy of that database.
            if (QFile::exists(old))
                MoveDatabaseFile(old, DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays()));
            RemoveDatabaseFile(old);
            // The old file goes with its log: commits not yet folded in stay readable.
            const bool moved = MoveDatabaseFile(work, old);
            const bool built = moved && DB0->CreateWorkDB() && DB0->EnsureConnected();
            if (built && ConnectsAsDatabase(*DB1))
                result = ImportSysData();
            // The old database's queue may not have reached the portal yet: it is kept
            // aside (listed nowhere, but kept and sent with the support data) unless it
            // holds no queue row at all.
            const qint64 queued = result ? DB1->SQLSelectCount(QStringLiteral("MExport"), QString()) : -1;
            DB1->Disconnect();
            if (result && queued == 0) {
                RemoveDatabaseFile(old);
            } else if (result) {
                MoveDatabaseFile(old, DBDataPath2 + QStringLiteral("repaired-") + GetBackupFileName(NowDays()));
            } else if (QFile::exists(old)) {
                // No new database could be built (a full disk): the old one comes back
                // as it was. With a new one, the old is kept aside as damaged.
                bool restored = false;
                if (!built) {
                    DB0->Disconnect();
                    RemoveDatabaseFile(work);
                    restored = MoveDatabaseFile(old, work);
                }
                if (!restored)
                    MoveDatabaseFile(old, DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays()));
            }
            DB1->SetDataSource(importSource);
            if (QFile::exists(importSource))
                DB1->Connect();
            DB0->Disconnect();
        }
    }
    if (refused)
        ShowErrorMsg(TransferRunningMsg);
    return result;
}

QString TMAppObject::GetPortalDBs() {
    if (!OwnsDataFolder())
        return QString();
    if (TransferWorking) {
        ShowErrorMsg(TransferRunningMsg);
        return QString();
    }
    NextTransfer = NowDays();
    DataSave(false, false);

    struct TEntry {
        bool IsNumber;
        qint64 Number;
        QString Name;
        QString Title;
    };
    QList<TEntry> entries;
    {
        TTransferClaim claim(TransferWorking);
        if (!claim.Claimed) {
            ShowErrorMsg(TransferRunningMsg);
            return QString();
        }
        std::lock_guard saveGuard(SaveLock);
        const QString temp = DBDataPath2 + QStringLiteral("temp.sdb");
        const QStringList files = QDir(DBDataPath2).entryList(QStringList{QStringLiteral("*.sdb")}, QDir::Files);
        for (const QString& file : files) {
            const QString base = file.chopped(4);
            bool isNumber = false;
            const qint64 n = base.toLongLong(&isNumber);
            if (!IsDigitsOnly(base) || !isNumber || n <= 0)
                continue;
            TMobileDB db;
            db.SetCrashSafe(false);
            db.SetDataSource(temp);
            RemoveDatabaseFile(temp);
            if (DecompressFileTo(DBDataPath2 + file, temp) && ConnectsAsDatabase(db)) {
                TEntry e;
                e.Name = ReadPortalValue(db, 7);
                e.Title = ReadPortalValue(db, 4);
                e.Number = e.Name.toLongLong(&e.IsNumber);
                entries << e;
            }
            db.Disconnect();
        }
        RemoveDatabaseFile(temp);
    }

    // By configuration number as a number; names that are no number after them.
    std::stable_sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) {
        if (a.IsNumber != b.IsNumber)
            return a.IsNumber;
        return a.IsNumber ? a.Number < b.Number : a.Name < b.Name;
    });
    QStringList lines;
    for (const TEntry& e : entries)
        lines << (e.IsNumber ? QString::number(e.Number) : e.Name) + QLatin1Char('=') + e.Title;

    {
        std::lock_guard guard(*DB0);
        if (QFile::exists(DB0->DataSource()))
            DB0->EnsureConnected();
    }
    return lines.join(QLatin1Char('\n'));
}
