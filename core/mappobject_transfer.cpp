// Background tasks, the transfer cycle with the portal and the activation of a
// downloaded import database.
#include "common/datetime.h"
#include "common/zlib.h"
#include "core/dbscope.h"
#include "core/fileops.h"
#include "core/importcheck.h"
#include "core/formhost.h"
#include "core/mappobject.h"
#include "core/queuemarks.h"
#include "core/sendstate.h"
#include "core/sleeper.h"
#include "net/datatransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace {

// The queue columns of the export database, and the creation time as text.
const QString kExportColumns =
    QStringLiteral("Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,Employee,Device,Created");
constexpr int kExportColumnCount = 14;

bool IsCompletionMask(int mask) {
    return mask == 0 || mask == 100 || mask == 110 || mask == 120 || mask == 160 || mask == 200;
}

// Replaces target by source in one step (the old target stays if it fails).
bool ReplaceFile(const QString& source, const QString& target) {
    std::error_code ec;
    std::filesystem::rename(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), ec);
    return !ec;
}

} // namespace

// Task threads: each scheduled job sleeps its delay on a thread of its own and then
// runs only if no newer job was scheduled meanwhile. Destroying the runner (first
// step of the application object's destructor) stops pending jobs from starting
// and waits for the ones running.
struct TTaskState {
    std::mutex Lock;
    std::condition_variable Idle;
    int RunningJobs = 0;
    bool Stopping = false;
};

struct TMAppObject::TTaskRunner {
    std::shared_ptr<TTaskState> State = std::make_shared<TTaskState>();
    ~TTaskRunner() {
        std::unique_lock lock(State->Lock);
        State->Stopping = true;
        State->Idle.wait(lock, [this] { return State->RunningJobs == 0; });
    }
};

// The queue row of one file upload and the database it goes into.
struct TMAppObject::TBlobExportContext {
    TMobileDB* C = nullptr;
    QString Values; // the row as SQL literals for kExportColumns
    qint64 Id = 0;  // first column of the row (Id, or MId for requested files)
    QString File;   // the file that goes into BlobData
};

std::atomic_int& TMAppObject::TaskSlot(int code) {
    return code == 101 || code == 102 || code == 10003 ? CurrentLocationTask : CurrentTaskWaitTime;
}

void TMAppObject::ExecuteTask(int waitTime) {
    TaskSlot(waitTime).store(waitTime);
    // Any job but a geocoding step takes the place of the next fix as well.
    if (&TaskSlot(waitTime) == &CurrentTaskWaitTime && (waitTime < 5000 || waitTime > 5002))
        CurrentLocationTask.store(0);
    if (waitTime <= 0 || waitTime >= 20000 || Closing.load())
        return; // nothing runs; a pending job no longer matches and is dropped
    std::shared_ptr<TTaskState> state;
    {
        // The destructor takes the runner under the same lock: a job scheduled from
        // another thread (a geocoder result) while the object goes finds it gone.
        std::lock_guard guard(TasksLock);
        if (Closing.load())
            return;
        if (!Tasks)
            Tasks = std::make_shared<TTaskRunner>();
        state = Tasks->State;
    }
    std::shared_ptr<TSleeper> sleeper = Sleeper;
    std::thread([this, state, sleeper, waitTime] {
        sleeper->Sleep(waitTime);
        {
            std::lock_guard lock(state->Lock);
            if (state->Stopping || TaskSlot(waitTime).load() != waitTime)
                return;
            ++state->RunningJobs;
        }
        try {
            RunTaskJob(waitTime);
        } catch (...) {
            // a failing job ends its thread quietly
        }
        std::lock_guard lock(state->Lock);
        --state->RunningJobs;
        state->Idle.notify_all();
    }).detach();
}

void TMAppObject::RunTaskJob(int code) {
    switch (code) {
    case 100:
        DataSave(true, false);
        DataTransfer(false);
        break;
    case 101:
        CallGPS(QStringLiteral("1"));
        break;
    case 102:
        CallGPS(QStringLiteral("2"));
        break;
    case 10003:
        CallGPS(QStringLiteral("3"));
        break;
    case 200:
    case 201:
    case 202: {
        const QString mask =
            code == 200 ? QStringLiteral("*.*") : (code == 201 ? QStringLiteral("*.sdb") : QStringLiteral("*.jpg"));
        if (SendDBToSupport(mask))
            ShowInfoMsg(QStringLiteral("Daten an Support versendet"));
        break;
    }
    case 3000:
        DataTransfer(false);
        break;
    case 999:
    case 19999:
        DataTransfer(false, false); // automatic: files wait for their retry time
        break;
    case 5000:
        CallGeocoding(true);
        break;
    case 5001:
        CheckGeocoding();
        break;
    case 5002:
        CallGeocoding(false);
        break;
    default:
        break;
    }
}

void TMAppObject::WaitForDataTransferFinish() {
    for (int i = 0; i < 3000 && TransferWorking.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

namespace {

// The SQL literals of a queue row read with kExportColumns plus the formatted
// creation time: every column quoted by the SQL layer, the raw creation time
// replaced by the formatted one converted back.
QString ExportValueList(TMobileDB& db, TSQLQuery* q) {
    QStringList values;
    for (int col = 1; col < kExportColumnCount; ++col)
        values.append(db.SQLQuotedString(q->AsString(col)));
    values.append(db.StrToSQLDateTime2(q->AsString(kExportColumnCount + 1)));
    return values.join(QLatin1Char(','));
}

} // namespace

namespace {

// One queue column as the export has always held it: the value read as text and
// inserted again as a quoted literal, so the empty text becomes NULL and the target
// column's affinity decides the type. Written with comparisons (cheaper than typeof
// per value): numbers sort below any text and blobs above it. Integers (and the
// integral floats, which only numeric columns hold, where they become integers
// either way) pass unchanged; other floats and blobs go through as_text, which
// converts exactly as the cursor does.
QString ExportColumnValue(const QString& c) {
    if (c == QLatin1String("Id"))
        return c; // the row id: always an integer
    return QStringLiteral("CASE WHEN %1<'' THEN CASE WHEN %1=CAST(%1 AS INTEGER) THEN %1 ELSE as_text(%1) END "
                          "WHEN %1>=x'' THEN as_text(%1) WHEN %1='' THEN NULL ELSE %1 END")
        .arg(c);
}

// The creation time as the export has always held it: read to the second and
// written back as an SQL date-time, NULL for no date (no value, not a date, not a
// calendar day such as 31.02., the year 0 and the zero day 30.12.1899 00:00:00).
// DATETIME(x) keeps the parsed fields as they are, DATETIME(x,'+0 days') normalises
// them through the day count: the two agree exactly for calendar dates. A time
// already in that form is taken as it is.
QString ExportCreatedValue() {
    return QStringLiteral("CASE WHEN Created=DATETIME(Created,'+0 days') AND Created>'0001' "
                          "AND Created<>'1899-12-30 00:00:00' THEN Created "
                          "WHEN DATETIME(Created)=DATETIME(Created,'+0 days') AND DATETIME(Created)>'0001' "
                          "AND DATETIME(Created)<>'1899-12-30 00:00:00' THEN DATETIME(Created) END");
}

} // namespace

void TMAppObject::AimAtPortal(TDataTransfer& transfer) const {
    std::lock_guard guard(StateLock);
    transfer.IniFile = ServerIniFileName;
    transfer.AConfiguration = MDeviceConfiguration;
    if (!ServerWebToolsURL.isEmpty())
        transfer.WebToolsURL = ServerWebToolsURL;
}

bool TMAppObject::CopyExportQueue(TMobileDB& exportDb, const QString& copySchema) {
    static const QString values = [] {
        QStringList list;
        for (const QString& column : kExportColumns.split(QLatin1Char(',')))
            list << (column == QLatin1String("Created") ? ExportCreatedValue() : ExportColumnValue(column));
        return list.join(QLatin1Char(','));
    }();
    return exportDb.ExecSQLStatement(QStringLiteral("INSERT INTO MExport(") + kExportColumns +
                                     QStringLiteral(") SELECT ") + values + QStringLiteral(" FROM ") + copySchema +
                                     QStringLiteral(".MExport"));
}

bool TMAppObject::BuildExportDB(const QString& copyFile, const QString& exportFile,
                                const std::function<void(TMobileDB&, const QString&)>& fillSysData) {
    // The file is a throwaway (the queue stays in the work database until the portal
    // confirms it), so it is written fast, without journal or sync, under a name of its
    // own, and takes the export's name only when complete: a crash leaves no half export.
    const QString building = exportFile + QStringLiteral(".new");
    RemoveDatabaseFile(building);
    bool ok = false;
    {
        TMobileDB e(building);
        e.SetCrashSafe(false);
        if (e.CreateExportDB()) {
            TAttachedDB copy(e, copyFile, QStringLiteral("C"));
            {
                TTransaction transaction(e);
                // A copy that cannot be read leaves the queue empty, as an unreadable
                // copy always has; the system values are written all the same.
                bool queued = true;
                if (copy.Attached())
                    queued = CopyExportQueue(e, copy.Schema()) &&
                             e.ExecSQLStatement(QueueMarks::RepairStatement(QStringLiteral("MExport")));
                if (fillSysData)
                    fillSysData(e, copy.Attached() ? copy.Schema() : QString());
                // A queue that could not be copied (a full disk) makes no export:
                // an empty one would go out as if there were nothing to send.
                ok = queued && transaction.Commit();
            }
            copy.Detach();
        }
        ok = e.Disconnect() && ok;
    }
    // On the disk before it takes the export's name: a power loss must not leave
    // an "export.sdb" whose pages never reached the disk.
    if (ok && FlushFileToDisk(building) && MoveFileReplacing(building, exportFile)) {
        FlushFolderToDisk(QFileInfo(exportFile).absolutePath());
        return true;
    }
    RemoveDatabaseFile(building);
    return false;
}

bool TMAppObject::BuildBlobExportDB(TBlobExportContext& context, bool markFinal) {
    TMobileDB& c = *context.C;
    std::lock_guard guard(c);
    if (!c.CreateExportDB())
        return false;
    bool ok = c.SQLInsert(QStringLiteral("MExport"), kExportColumns, context.Values);
    const QString where = QStringLiteral("Id=%1").arg(context.Id);
    if (ok && markFinal)
        ok = c.SQLUpdate(QStringLiteral("MExport"), QStringLiteral("Status=%1").arg(PlainQuoted(Status3)), where);
    QFile file(context.File);
    if (ok)
        ok = file.open(QIODevice::ReadOnly);
    if (ok)
        ok = c.WriteSQLBlob(QStringLiteral("MExport"), QStringLiteral("BlobData"), where, file.readAll());
    c.Disconnect();
    return ok;
}

namespace {

SendState::TErrorClass ErrorClassOf(TTransferFault fault) {
    switch (fault) {
    case TTransferFault::TLS:
        return SendState::TErrorClass::TLS;
    case TTransferFault::Refused:
        return SendState::TErrorClass::Refused;
    case TTransferFault::PortalError:
    case TTransferFault::Damaged:
    case TTransferFault::TooLarge:
    case TTransferFault::NoData:
        return SendState::TErrorClass::PortalError;
    case TTransferFault::Local:
        return SendState::TErrorClass::Local;
    case TTransferFault::None:
    case TTransferFault::Offline:
        break;
    }
    return SendState::TErrorClass::Offline;
}

// Why a step failed, in the words of the result text.
QString FaultText(TTransferFault fault, int status) {
    switch (fault) {
    case TTransferFault::TLS:
        return QStringLiteral("sichere Verbindung fehlgeschlagen");
    case TTransferFault::Refused:
        return QStringLiteral("vom Portal abgelehnt, Status %1").arg(status);
    case TTransferFault::PortalError:
        return status > 0 ? QStringLiteral("Fehler im Portal, Status %1").arg(status)
                          : QStringLiteral("ungültige Antwort des Portals");
    case TTransferFault::Damaged:
        return QStringLiteral("Daten beschädigt");
    case TTransferFault::TooLarge:
        return QStringLiteral("zu groß für den freien Speicher");
    case TTransferFault::Local:
        return QStringLiteral("Speicherfehler auf dem Gerät");
    case TTransferFault::None:
    case TTransferFault::NoData:
    case TTransferFault::Offline:
        break;
    }
    return QStringLiteral("keine Verbindung");
}

QString Plural(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(n == 1 ? one : many));
}

// An export database (or the work database's copy) that opens and holds a readable queue.
bool IsReadableExport(const QString& file) {
    if (QFileInfo(file).size() == 0)
        return false;
    TMobileDB db(file);
    db.SetCrashSafe(false); // a look only: the file keeps its journal mode
    const bool ok = db.Connect() && db.ExecSQLScalar(QStringLiteral("PRAGMA quick_check")) == QLatin1String("ok") &&
                    db.SQLSelectCount(QStringLiteral("MExport"), QString()) >= 0;
    db.Disconnect();
    return ok;
}

// A queue row of a file to upload, read before the first upload starts.
struct TFileRow {
    qint64 Id = 0;
    int Order = 0;
    int DType = 0;
    QString Path;
    QString Values; // SQL literals for kExportColumns
};

} // namespace

// The steps of one cycle: the application object, the portal client and what the
// cycle has done so far for the result text.
struct TMAppObject::TTransferCycle {
    TMAppObject& App;
    TDataTransfer& T;
    bool Silent;
    QString ExportFile;
    QString CopyFile;
    QStringList Failures; // steps that failed, for the result text
    int OrdersSent = 0;
    int PhotosSent = 0;
    int FilesSent = 0;
    int Stage = 0;
    bool PrepFailed = false; // the export could not be made ready to send (disk)

    // The stages of a cycle for the bar: check, export, files, download.
    static constexpr int kStages = 4;

    void Progress(const QString& text, int stage, int item = 0, int items = 0) {
        Stage = stage;
        TTransferProgress p;
        p.Stage = text;
        p.Done = stage;
        p.Total = kStages;
        p.Item = item;
        p.Items = items;
        if (IFormHost* host = App.FormHost())
            host->ShowTransferProgress(p);
    }

    // Runs f on the work database (its lock held); the connection is left as found.
    template <class F>
    void WithWorkDB(F&& f) {
        std::lock_guard guard(*App.DB0);
        const bool was = App.DB0->Connected();
        if (App.DB0->EnsureConnected())
            f(*App.DB0);
        if (!was)
            App.DB0->Disconnect();
    }

    // Keeps a refused or unreadable export for support under a name of its own; the
    // queue stays in the work database and goes out in a fresh export.
    void SetAside(const char* why) {
        const QString target = App.DBDataPath + QStringLiteral("export-%1-%2.sdb")
                                                    .arg(QLatin1String(why))
                                                    .arg(DaysToDateTime(NowDays()).toString(QStringLiteral("yyMMddHHmmsszzz")));
        if (!MoveFileReplacing(ExportFile, target))
            RemoveDatabaseFile(ExportFile); // cannot keep it: it is not sent again either way
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            QFile::remove(ExportFile + QLatin1String(suffix));
    }

    // Builds "export.sdb" from the hand-over copy (which is consumed).
    bool BuildFromCopy() {
        if (!QFile::exists(CopyFile))
            return false;
        if (!IsReadableExport(CopyFile)) {
            // Cut short by a power loss during the save: the queue is safe in the
            // work database, and the next save makes the copy again.
            RemoveDatabaseFile(CopyFile);
            Failures << QStringLiteral("Die Kopie der Auftragsdaten war beschädigt und wird neu erstellt");
            return false;
        }
        if (!Silent)
            App.ShowInfoMsg(QStringLiteral("Datentransfer gestartet"));
        const bool built = BuildExportDB(CopyFile, ExportFile, [this](TMobileDB& exportDb, const QString& copySchema) {
            FillExportSysData(exportDb, copySchema);
        });
        RemoveDatabaseFile(CopyFile);
        if (!built)
            Failures << QStringLiteral("Auftragsdaten konnten nicht zum Senden vorbereitet werden (Speicher voll?)");
        return built;
    }

    void FillExportSysData(TMobileDB& exportDb, const QString& copySchema) {
        auto setValue = [&exportDb](int id, const QString& value) {
            exportDb.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue=%1").arg(PlainQuoted(value)),
                               QStringLiteral("Id=%1").arg(id));
        };
        setValue(1, QString::number(App.MDevice.load()));
        setValue(100, FormatGermanDateTime(NowDays(), false));
        setValue(111, T.ServerTime);
        setValue(112, T.IPAddress);
        if (copySchema.isEmpty())
            return;
        TLocalQuery q(exportDb);
        if (exportDb.SQLSelect(QStringLiteral("Id,SysValue"), copySchema + QStringLiteral(".SysData"),
                               QStringLiteral("Id IN(99,101,113,114,115,116,118,120,121,122)"), QString(), q.get())) {
            for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                const int id = static_cast<int>(q->AsInteger(1));
                QString value = q->AsString(2);
                if (id == 99)
                    value = HexToDecompressedText(value).value_or(QString());
                else if (id == 113)
                    value = App.GlobalValues.Get(34);
                else if (id == 114)
                    value = App.GlobalValues.Get(35);
                else if (id == 116)
                    value = App.GetFixAccuracy(); // of the fix in 114, metres
                else if (id == 118)
                    value = App.GlobalValues.Get(36);
                setValue(id, value);
            }
        }
        q->Close();
    }

    // Uploads "export.sdb" compressed. The export stays uncompressed on disk; the
    // compressed copy that travels lives in a folder of its own under the same name.
    bool UploadExport() {
        qint64 maxId = 0;
        int newOrders = 0;
        {
            TMobileDB e(ExportFile);
            e.SetCrashSafe(false);
            if (e.Connect()) {
                maxId = e.ExecSQLScalar(QStringLiteral("SELECT IFNULL(MAX(Id),0) FROM MExport")).toLongLong();
                e.Disconnect();
            }
        }
        const QString outbox = App.DBDataPath + QStringLiteral("upload/");
        QDir().mkpath(outbox);
        T.ExportFile = outbox + QStringLiteral("export.sdb");
        bool ok = CompressFileTo(ExportFile, T.ExportFile);
        if (!ok) {
            QFile::remove(T.ExportFile);
            PrepFailed = true;
            Failures << QStringLiteral("Auftragsdaten konnten nicht zum Senden vorbereitet werden (Speicher voll?)");
            return false;
        }
        ok = T.UploadExportData(false, QString());
        QFile::remove(T.ExportFile);
        if (!ok)
            return false;
        // The rows this export carried have reached the portal: those above the
        // previous confirmation make the count of orders sent.
        WithWorkDB([&](TMobileDB& db) {
            SendState::Ensure(db);
            const QString before = db.ExecSQLScalar(QStringLiteral("SELECT IFNULL(MAX(MaxId),0) FROM MSentExport"));
            TAttachedDB sent(db, ExportFile, QStringLiteral("X"));
            if (sent.Attached())
                newOrders = db.ExecSQLScalar(QStringLiteral("SELECT COUNT(DISTINCT MOrder) FROM X.MExport WHERE "
                                                            "MOrder>0 AND Id>%1")
                                                 .arg(before.toLongLong()))
                                .toInt();
            sent.Detach();
            SendState::RecordExportSent(db, maxId);
        });
        OrdersSent = newOrders;
        return true;
    }

    // The queue: a left-over export goes first; a refused or unreadable one is set
    // aside and the queue goes out in a fresh export from the hand-over copy.
    // True when an export was taken (200); reachable is also true when the portal
    // refused it (4xx): the files then still go, each on its own. After a 5xx or
    // no answer the export stays for the next cycle and the files wait with it.
    bool SendQueue(bool& reachable) {
        reachable = false;
        for (int round = 0; round < 2; ++round) {
            if (QFile::exists(ExportFile) && !IsReadableExport(ExportFile))
                SetAside("damaged");
            if (!QFile::exists(ExportFile) && !BuildFromCopy())
                return false;
            if (UploadExport()) {
                reachable = true;
                return true;
            }
            if (PrepFailed)
                return false; // the export stays for the next cycle
            const TTransferFault fault = T.LastFault();
            reachable = fault == TTransferFault::Refused;
            App.ShowErrorMsg(QStringLiteral("Fehler beim Datenversand!"));
            WithWorkDB([&](TMobileDB& db) {
                SendState::RecordFileFailure(db, 0, QString(), ErrorClassOf(fault), T.ErrorMsg());
            });
            if (fault != TTransferFault::Refused) {
                // Not the export's fault: it stays and goes first in the next cycle.
                Failures << QStringLiteral("Senden der Auftragsdaten fehlgeschlagen (%1)")
                                .arg(FaultText(fault, T.LastStatus()));
                return false;
            }
            SetAside("refused");
            if (!QFile::exists(CopyFile)) {
                Failures << QStringLiteral("Auftragsdaten vom Portal abgelehnt (Status %1)").arg(T.LastStatus());
                return false;
            }
        }
        Failures << QStringLiteral("Auftragsdaten vom Portal abgelehnt (Status %1)").arg(T.LastStatus());
        return false;
    }

    QString IdFileName() const {
        return App.DBDataPath + QString::number(App.License.load()) + QStringLiteral(".txt");
    }

    // Adds an uploaded row to the Id file at once (merged with the Ids the file
    // holds already), so a cycle cut short still marks what it sent.
    void RememberUploaded(qint64 id) {
        QStringList ids;
        QFile in(IdFileName());
        if (in.open(QIODevice::ReadOnly | QIODevice::Text))
            ids = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        in.close();
        const QString text = QString::number(id);
        if (!ids.contains(text))
            ids << text;
        QSaveFile out(IdFileName());
        if (out.open(QIODevice::WriteOnly | QIODevice::Text)) {
            out.write((ids.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
            out.commit();
        }
    }

    QSet<qint64> IdsInIdFile() {
        QSet<qint64> ids;
        QFile in(IdFileName());
        if (in.open(QIODevice::ReadOnly | QIODevice::Text))
            for (const QString& line : QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                ids.insert(line.trimmed().toLongLong());
        return ids;
    }

    void Pace() {
        App.Sleep(1000);
        const int sent = PhotosSent + FilesSent;
        if (sent % 5 == 0) {
            if (!Silent)
                App.ShowInfoMsg(QStringLiteral("Anzahl der versendeten Bild-Dateien: %1").arg(sent));
            App.Sleep(2000);
        }
    }

    // The queue's files not uploaded yet, one database per file, from the export
    // database that went out. Files the portal already answered 200 to (an earlier
    // cycle cut short) are skipped; so are files whose retry is not due, unless
    // retryNow.
    void SendFiles(const QString& source, bool retryNow, TBlobExportContext& context, TMobileDB& c,
                   const QString& blobFile) {
        QSet<qint64> skip = IdsInIdFile();
        WithWorkDB([&](TMobileDB& db) {
            skip.unite(SendState::SentFileIds(db));
            if (!retryNow)
                skip.unite(SendState::DeferredFileIds(db));
        });
        QList<TFileRow> rows;
        {
            TMobileDB e(source);
            e.SetCrashSafe(false); // a throwaway: no journal, no syncs
            if (!e.Connect())
                return;
            // Rows queued before the upload mark was kept clear carry a value there.
            e.ExecSQLStatement(QueueMarks::RepairStatement(QStringLiteral("MExport")));
            const QString dateColumn = QLatin1Char(',') + e.SQLDateTimeString2(QStringLiteral("Created"));
            TLocalQuery q(e);
            if (e.SQLSelect(kExportColumns + dateColumn, QStringLiteral("MExport"),
                            QStringLiteral("(DType BETWEEN 50 AND 99) AND Value5 IS NULL"), QStringLiteral("Id"),
                            q.get())) {
                for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                    TFileRow r;
                    r.Id = q->AsInteger(1);
                    if (skip.contains(r.Id))
                        continue;
                    r.Order = static_cast<int>(q->AsInteger(2));
                    r.DType = static_cast<int>(q->AsInteger(3));
                    r.Path = q->AsString(6);
                    r.Values = ExportValueList(c, q.get());
                    rows.append(r);
                }
            }
            q->Close();
            e.Disconnect();
        }
        int missing = 0, local = 0, failed = 0;
        TTransferFault lastFault = TTransferFault::None;
        int lastStatus = 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TFileRow& r = rows.at(i);
            const bool photo = r.DType >= 50 && r.DType <= 79;
            Progress(QStringLiteral("Sende %1 %2 von %3")
                         .arg(photo ? QStringLiteral("Foto") : QStringLiteral("Datei"))
                         .arg(i + 1)
                         .arg(rows.size()),
                     2, static_cast<int>(i + 1), static_cast<int>(rows.size()));
            const QString file = App.CheckBlobFileName(r.Path);
            if (file.isEmpty() || !QFileInfo(file).isFile()) {
                ++missing;
                WithWorkDB([&](TMobileDB& db) {
                    SendState::RecordFileFailure(db, r.Id, r.Path, SendState::TErrorClass::FileMissing,
                                                 QStringLiteral("Datei fehlt: %1").arg(BareFileName(r.Path)));
                });
                continue;
            }
            context.Values = r.Values;
            context.Id = r.Id;
            context.File = file;
            RemoveDatabaseFile(blobFile);
            if (!App.BuildBlobExportDB(context, false)) {
                // A full disk: nothing went out, the scratch file goes, the file waits.
                ++local;
                const QString error = c.SQLErrorMsg();
                WithWorkDB([&](TMobileDB& db) {
                    SendState::RecordFileFailure(db, r.Id, r.Path, SendState::TErrorClass::Local, error);
                });
                RemoveDatabaseFile(blobFile);
                continue;
            }
            const QString key = QStringLiteral("%1 - %2").arg(r.Order).arg(r.Id);
            const bool ok = T.UploadExportData(true, key);
            RemoveDatabaseFile(blobFile);
            if (ok) {
                RememberUploaded(r.Id);
                WithWorkDB([&](TMobileDB& db) { SendState::RecordFileSent(db, r.Id, r.Path); });
                ++(photo ? PhotosSent : FilesSent);
                Pace();
                continue;
            }
            ++failed;
            lastFault = T.LastFault();
            lastStatus = T.LastStatus();
            WithWorkDB([&](TMobileDB& db) {
                SendState::RecordFileFailure(db, r.Id, r.Path, ErrorClassOf(lastFault), T.ErrorMsg());
            });
            App.Sleep(10000); // then the next file: one failure does not hold up the others
        }
        if (missing > 0)
            Failures << QStringLiteral("%1 nicht gefunden").arg(Plural(missing, "Datei", "Dateien"));
        if (local > 0)
            Failures << QStringLiteral("%1 nicht gesendet: Speicher voll").arg(Plural(local, "Datei", "Dateien"));
        if (failed > 0)
            Failures << QStringLiteral("%1 nicht gesendet (%2)")
                            .arg(Plural(failed, "Datei", "Dateien"), FaultText(lastFault, lastStatus));
    }

    // Files the portal asked for again (its list in "checkblob.sdb").
    void SendRequestedFiles(TBlobExportContext& context, TMobileDB& c, const QString& blobFile) {
        const QString checkBlob = App.DBDataPath + QStringLiteral("checkblob.sdb");
        const QString requests = App.DBDataPath + QStringLiteral("checkblob-sending.sdb");
        if (QFile::exists(checkBlob) && !ReplaceFile(checkBlob, requests))
            QFile::remove(checkBlob);
        TMobileDB e(requests);
        if (QFile::exists(requests) && e.Connect()) {
            const QString dateColumn = QLatin1Char(',') + e.SQLDateTimeString2(QStringLiteral("Created"));
            TLocalQuery q(e);
            if (e.SQLSelect(QStringLiteral("DISTINCT M") + kExportColumns + dateColumn, QStringLiteral("MBlob"),
                            QStringLiteral("Status=%1").arg(PlainQuoted(QStringLiteral("0"))), QString(), q.get())) {
                for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                    const QString file = App.CheckBlobFileName(q->AsString(6));
                    if (file.isEmpty() || !QFileInfo(file).isFile())
                        continue;
                    Progress(QStringLiteral("Sende angeforderte Datei"), 2);
                    context.Values = ExportValueList(c, q.get());
                    context.Id = q->AsInteger(1);
                    context.File = file;
                    RemoveDatabaseFile(blobFile);
                    if (App.BuildBlobExportDB(context, true)) {
                        if (T.UploadExportData(true, QString())) {
                            ++FilesSent;
                            Pace();
                        } else {
                            App.Sleep(10000);
                        }
                    }
                    RemoveDatabaseFile(blobFile);
                }
            }
            q->Close();
        }
        e.Disconnect();
        RemoveDatabaseFile(requests);
    }

    // The next import database; it is activated later, between orders. A failure
    // says what failed; the import in use stays.
    void Download() {
        Progress(QStringLiteral("Empfange neue Daten"), 3);
        const QString importFile =
            App.DB1->DataSource().isEmpty() ? App.DBDataPath + QStringLiteral("import.sdb") : App.DB1->DataSource();
        T.ImportFile = importFile + QStringLiteral("__");
        QFile::remove(T.ImportFile);
        if (T.DownloadImportData() && QFile::exists(T.ImportFile)) {
            if (!ReplaceFile(T.ImportFile, importFile + QStringLiteral("_"))) {
                QFile::remove(T.ImportFile);
                Failures << QStringLiteral("Neue Daten konnten nicht gespeichert werden");
            }
            return;
        }
        QFile::remove(T.ImportFile);
        if (T.LastFault() == TTransferFault::NoData)
            return; // nothing new on the portal
        const QString why = FaultText(T.LastFault(), T.LastStatus());
        App.ShowErrorMsg(QStringLiteral("Fehler beim Empfang neuer Daten (%1). Die bisherigen Daten bleiben aktiv.")
                             .arg(why));
        Failures << QStringLiteral("Empfang neuer Daten fehlgeschlagen (%1)").arg(why);
    }

    // What the cycle did; pending is what the device still holds unsent afterwards
    // (SendState::PendingText), so the text never claims more than the portal took.
    QString ResultText(const QString& pending) const {
        if (!Failures.isEmpty())
            return Failures.join(QStringLiteral("; ")) + QStringLiteral(". Die Daten sind sicher auf dem Gerät.");
        const bool allSent = pending.isEmpty() || pending == QLatin1String("Alle Daten gesendet");
        QStringList parts;
        if (OrdersSent > 0)
            parts << Plural(OrdersSent, "Auftrag", "Aufträge");
        if (PhotosSent > 0)
            parts << Plural(PhotosSent, "Foto", "Fotos");
        if (FilesSent > 0)
            parts << Plural(FilesSent, "Datei", "Dateien");
        if (parts.isEmpty())
            return allSent ? QStringLiteral("Alle Daten sind beim Portal") : pending;
        const QString sent = parts.join(QStringLiteral(", ")) + QStringLiteral(" gesendet");
        return allSent ? sent : sent + QStringLiteral("; ") + pending;
    }
};

QString TMAppObject::GetLastTransferResult() const {
    std::lock_guard guard(StateLock);
    return LastTransferResult;
}

QString TMAppObject::GetPendingText() {
    std::lock_guard guard(*DB0);
    const bool was = DB0->Connected();
    QString text;
    if (DB0->EnsureConnected())
        text = SendState::PendingText(SendState::Pending(*DB0));
    if (!was)
        DB0->Disconnect();
    return text;
}

QHash<int, QString> TMAppObject::GetOrderSendTexts() {
    QHash<int, QString> texts;
    std::lock_guard guard(*DB0);
    const bool was = DB0->Connected();
    if (DB0->EnsureConnected()) {
        const QHash<int, SendState::TOrderState> states = SendState::OrderStates(*DB0);
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            texts.insert(it.key(), SendState::OrderStateText(it.value()));
    }
    if (!was)
        DB0->Disconnect();
    return texts;
}

void TMAppObject::DataTransfer(bool silent, bool retryNow) {
    ExecuteTask(0);
    SetLastTransferInfo(QString());
    if (!OwnsDataFolder())
        return; // the files belong to the instance that holds the folder
    if (TransferWorking.exchange(true))
        return; // another cycle runs

    TDataTransfer t;
    AimAtPortal(t);
    TTransferCycle cycle{*this, t, silent, DBDataPath + QStringLiteral("export.sdb"),
                         DBDataPath + QStringLiteral("export.sdb_"), {}, 0, 0, 0, 0};

    // Everything below ends through this guard, also when a step throws: the
    // display learns the result, the flag and the handler are reset.
    struct TCycleEnd {
        TMAppObject* Self;
        TTransferCycle* Cycle;
        ~TCycleEnd() {
            TTransferProgress done;
            done.Finished = true;
            done.Done = done.Total = TTransferCycle::kStages;
            done.Ok = Cycle->Failures.isEmpty();
            QString pending;
            Cycle->WithWorkDB([&](TMobileDB& db) { pending = SendState::PendingText(SendState::Pending(db)); });
            done.Result = Cycle->ResultText(pending);
            {
                std::lock_guard guard(Self->StateLock);
                Self->LastTransferResult = done.Result;
            }
            if (IFormHost* host = Self->FormHost())
                host->ShowTransferProgress(done);
            Self->OnTransferCompleteProc.Clear();
            Self->TransferWorking.store(false);
        }
    } cycleEnd{this, &cycle};

    cycle.Progress(QStringLiteral("Verbinde mit dem Portal"), 0);
    if (!t.UploadPossible()) {
        ShowErrorMsg(QStringLiteral("Bitte prüfen Sie Ihre Datenverbindung!"));
        cycle.Failures << QStringLiteral("Keine Verbindung zum Portal (%1)").arg(FaultText(t.LastFault(), t.LastStatus()));
        return;
    }

    cycle.Progress(QStringLiteral("Sende Auftragsdaten"), 1);
    bool reachable = false;
    const bool uploaded = cycle.SendQueue(reachable);
    const bool exportKept = QFile::exists(cycle.ExportFile);
    if (uploaded || reachable) {
        // Files go even behind a refused export: each travels on its own. The rows
        // come from the export that went (or was set aside: then the newest copy).
        TMobileDB c;
        const QString blobFile = DBDataPath + QStringLiteral("mblob_export.sdb");
        c.SetDataSource(blobFile);
        // The one-file upload databases are scratch files, built anew from the queue
        // for every upload and removed after it: they need no journal and no syncs.
        c.SetCrashSafe(false);
        t.ExportFile = blobFile;
        TBlobExportContext context;
        context.C = &c;
        QString source = cycle.ExportFile;
        if (!exportKept) {
            const QStringList setAside =
                QDir(DBDataPath).entryList(QStringList{QStringLiteral("export-refused-*.sdb")}, QDir::Files,
                                           QDir::Name);
            source = setAside.isEmpty() ? QString() : DBDataPath + setAside.last();
        }
        if (!source.isEmpty())
            cycle.SendFiles(source, retryNow, context, c, blobFile);
        if (uploaded) {
            RemoveDatabaseFile(cycle.ExportFile);
            cycle.SendRequestedFiles(context, c, blobFile);
            SetLastTransferInfo(FormatGermanDateTime(NowDays(), false));
            NextTransfer.store(NowDays() + NextTransferInterval.load() / 86400.0);
            const int sent = cycle.PhotosSent + cycle.FilesSent;
            if (!silent) {
                if (sent > 0)
                    ShowInfoMsg(QStringLiteral("Anzahl der versendeten Bild-Dateien: %1").arg(sent));
                ShowInfoMsg(QStringLiteral("Datenversand abgeschlossen"));
            }
            Sleep(2000);
        }
    }

    cycle.Download();

    if (IsCompletionMask(Mask.load()))
        OnTransferCompleteProc.Invoke(-1, false);
}

bool TMAppObject::ExecImportData() {
    if (!OwnsDataFolder())
        return false;
    const QString current = DB1->DataSource().isEmpty() ? DBDataPath + QStringLiteral("import.sdb") : DB1->DataSource();
    const QString waiting = current + QStringLiteral("_");
    if (!QFile::exists(waiting))
        return true;
    bool result = false;
    try {
        QString deviceNr;
        {
            std::lock_guard stateGuard(StateLock);
            deviceNr = MDeviceNr;
        }
        if (deviceNr.isEmpty())
            deviceNr = GetSysValue(101);
        {
            std::lock_guard guard(*DB1);
            if (DB1->QApp)
                DB1->QApp->Close();
            DB1->Disconnect();

            bool valid = false;
            {
                TMobileDB candidate(waiting);
                if (candidate.Connect()) {
                    const int device = MDevice.load();
                    valid = device > 0 && ImportCheck::IsForDevice(candidate, device, deviceNr) &&
                            ImportCheck::HasStartScreen(candidate);
                }
                candidate.Disconnect();
            }
            if (valid && ReplaceFile(waiting, current)) {
                result = DB1->Connect();
            } else {
                QFile::remove(waiting);
                DB1->Connect();
            }
        }
        if (result) {
            SyncImportData(0, false);
            ImportSysData();
            {
                std::lock_guard guard0(*DB0);
                if (DB0->EnsureConnected())
                    CleanupExportQueue();
            }
            ShowInfoMsg(QStringLiteral("Neue Daten empfangen"));
        } else {
            ShowInfoMsg(QStringLiteral("Neue Daten sind ungültig und werden verworfen!"));
        }
    } catch (const std::exception& ex) {
        ShowErrorMsg(QString::fromUtf8(ex.what()));
        result = false;
    }
    Sleep(2000);
    return result;
}
