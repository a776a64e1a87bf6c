// Background tasks, the transfer cycle with the portal and the activation of a
// downloaded import database.
#include "common/datetime.h"
#include "common/zlib.h"
#include "core/dbscope.h"
#include "core/fileops.h"
#include "core/importcheck.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "net/datatransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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

void TMAppObject::ExecuteTask(int waitTime) {
    CurrentTaskWaitTime.store(waitTime);
    if (waitTime <= 0 || waitTime >= 20000 || Closing.load())
        return; // nothing runs; a pending job no longer matches and is dropped
    std::shared_ptr<TTaskState> state;
    {
        static std::mutex creation;
        std::lock_guard guard(creation);
        if (!Tasks)
            Tasks = std::make_shared<TTaskRunner>();
        state = Tasks->State;
    }
    std::shared_ptr<TSleeper> sleeper = Sleeper;
    std::thread([this, state, sleeper, waitTime] {
        sleeper->Sleep(waitTime);
        {
            std::lock_guard lock(state->Lock);
            if (state->Stopping || CurrentTaskWaitTime.load() != waitTime)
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
    case 999:
    case 3000:
    case 19999:
        DataTransfer(false);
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
                if (copy.Attached())
                    CopyExportQueue(e, copy.Schema());
                if (fillSysData)
                    fillSysData(e, copy.Attached() ? copy.Schema() : QString());
                ok = transaction.Commit();
            }
            copy.Detach();
        }
        ok = e.Disconnect() && ok;
    }
    if (ok && MoveFileReplacing(building, exportFile))
        return true;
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

void TMAppObject::DataTransfer(bool silent) {
    ExecuteTask(0);
    SetLastTransferInfo(QString());
    if (TransferWorking.exchange(true))
        return; // another cycle runs

    // Everything below ends through this guard, also when a step throws.
    struct TCycleEnd {
        TMAppObject* Self;
        ~TCycleEnd() {
            Self->OnTransferCompleteProc.Clear();
            Self->TransferWorking.store(false);
        }
    } cycleEnd{this};

    TMobileDB e;
    TMobileDB c;
    TDataTransfer t;
    AimAtPortal(t);

    if (!t.UploadPossible()) {
        ShowErrorMsg(QStringLiteral("Bitte prüfen Sie Ihre Datenverbindung!"));
        return;
    }

    // Export database from the copy the last save left behind. An export left
    // from a refused upload goes first; the copy then waits for the next cycle.
    const QString exportFile = DBDataPath + QStringLiteral("export.sdb");
    const QString copyFile = exportFile + QStringLiteral("_");
    e.SetDataSource(exportFile);
    c.SetDataSource(copyFile);
    if (QFile::exists(copyFile) && !QFile::exists(exportFile) && c.Connect()) {
        c.Disconnect(); // the copy is read through the export's connection
        if (!silent)
            ShowInfoMsg(QStringLiteral("Datentransfer gestartet"));
        BuildExportDB(copyFile, exportFile, [&](TMobileDB& exportDb, const QString& copySchema) {
            auto setValue = [&exportDb](int id, const QString& value) {
                exportDb.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue=%1").arg(PlainQuoted(value)),
                                   QStringLiteral("Id=%1").arg(id));
            };
            setValue(1, QString::number(MDevice.load()));
            setValue(100, FormatGermanDateTime(NowDays(), false));
            setValue(111, t.ServerTime);
            setValue(112, t.IPAddress);
            if (copySchema.isEmpty())
                return;
            TLocalQuery q(exportDb);
            if (exportDb.SQLSelect(QStringLiteral("Id,SysValue"), copySchema + QStringLiteral(".SysData"),
                                   QStringLiteral("Id IN(99,101,113,114,115,118,120,121,122)"), QString(), q.get())) {
                for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                    const int id = static_cast<int>(q->AsInteger(1));
                    QString value = q->AsString(2);
                    if (id == 99)
                        value = HexToDecompressedText(value).value_or(QString());
                    else if (id == 113)
                        value = GlobalValues.Get(34);
                    else if (id == 114)
                        value = GlobalValues.Get(35);
                    else if (id == 118)
                        value = GlobalValues.Get(36);
                    setValue(id, value);
                }
            }
            q->Close();
        });
        RemoveDatabaseFile(copyFile);
    }
    c.Disconnect();

    // Queue upload. The export stays uncompressed on disk; the compressed copy
    // that travels lives in a folder of its own under the same name.
    bool uploaded = false;
    if (QFile::exists(exportFile)) {
        if (!e.Connect() || e.SQLSelectCount(QStringLiteral("sqlite_master"), QString()) < 0) {
            e.Disconnect();
            QFile::remove(exportFile); // not a database: the next save copies the whole queue again
        } else {
            e.Disconnect();
            const QString outbox = DBDataPath + QStringLiteral("upload/");
            QDir().mkpath(outbox);
            t.ExportFile = outbox + QStringLiteral("export.sdb");
            uploaded = CompressFileTo(exportFile, t.ExportFile) && t.UploadExportData(false, QString());
            QFile::remove(t.ExportFile);
            if (!uploaded)
                ShowErrorMsg(QStringLiteral("Fehler beim Datenversand!"));
        }
    }

    if (uploaded) {
        int sent = 0;
        auto pace = [&] {
            Sleep(1000);
            if (sent % 5 == 0) {
                if (!silent)
                    ShowInfoMsg(QStringLiteral("Anzahl der versendeten Bild-Dateien: %1").arg(sent));
                Sleep(2000);
            }
        };
        const QString blobFile = DBDataPath + QStringLiteral("mblob_export.sdb");
        c.SetDataSource(blobFile);
        // The one-file upload databases are scratch files, built anew from the queue
        // for every upload and removed after it: they need no journal and no syncs.
        c.SetCrashSafe(false);
        t.ExportFile = blobFile;
        TBlobExportContext context;
        context.C = &c;

        // Files of the queue not uploaded yet, one database per file.
        if (e.Connect()) {
            const QString dateColumn = QLatin1Char(',') + e.SQLDateTimeString2(QStringLiteral("Created"));
            QStringList ids;
            {
                TLocalQuery q(e);
                if (e.SQLSelect(kExportColumns + dateColumn, QStringLiteral("MExport"),
                                QStringLiteral("(DType BETWEEN 50 AND 99) AND Value5 IS NULL"), QString(), q.get())) {
                    for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                        const QString file = CheckBlobFileName(q->AsString(6));
                        if (file.isEmpty() || !QFileInfo(file).isFile())
                            continue;
                        context.Values = ExportValueList(c, q.get());
                        context.Id = q->AsInteger(1);
                        context.File = file;
                        QFile::remove(blobFile);
                        if (BuildBlobExportDB(context, false)) {
                            const QString key = QStringLiteral("%1 - %2").arg(q->AsInteger(2)).arg(context.Id);
                            if (t.UploadExportData(true, key)) {
                                ids.append(QString::number(context.Id));
                                ++sent;
                                pace();
                            } else {
                                Sleep(10000);
                            }
                        }
                        QFile::remove(blobFile);
                    }
                }
                q->Close();
            }
            if (!ids.isEmpty()) {
                QSaveFile idFile(DBDataPath + QString::number(License.load()) + QStringLiteral(".txt"));
                if (idFile.open(QIODevice::WriteOnly | QIODevice::Text)) {
                    idFile.write((ids.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
                    idFile.commit();
                }
            }
        }
        e.Disconnect();
        QFile::remove(exportFile);

        // Files the portal asked for again.
        const QString checkBlob = DBDataPath + QStringLiteral("checkblob.sdb");
        if (QFile::exists(checkBlob) && !ReplaceFile(checkBlob, exportFile))
            QFile::remove(checkBlob);
        if (QFile::exists(exportFile) && e.Connect()) {
            const QString dateColumn = QLatin1Char(',') + e.SQLDateTimeString2(QStringLiteral("Created"));
            TLocalQuery q(e);
            if (e.SQLSelect(QStringLiteral("DISTINCT M") + kExportColumns + dateColumn, QStringLiteral("MBlob"),
                            QStringLiteral("Status=%1").arg(PlainQuoted(QStringLiteral("0"))), QString(), q.get())) {
                for (bool row = q->First(); row && !q->Eof(); row = q->Next()) {
                    const QString file = CheckBlobFileName(q->AsString(6));
                    if (file.isEmpty() || !QFileInfo(file).isFile())
                        continue;
                    context.Values = ExportValueList(c, q.get());
                    context.Id = q->AsInteger(1);
                    context.File = file;
                    QFile::remove(blobFile);
                    if (BuildBlobExportDB(context, true)) {
                        if (t.UploadExportData(true, QString())) {
                            ++sent;
                            pace();
                        } else {
                            Sleep(10000);
                        }
                    }
                    QFile::remove(blobFile);
                }
            }
            q->Close();
        }
        e.Disconnect();
        QFile::remove(exportFile);

        SetLastTransferInfo(FormatGermanDateTime(NowDays(), false));
        NextTransfer.store(NowDays() + NextTransferInterval.load() / 86400.0);
        if (!silent) {
            if (sent > 0)
                ShowInfoMsg(QStringLiteral("Anzahl der versendeten Bild-Dateien: %1").arg(sent));
            ShowInfoMsg(QStringLiteral("Datenversand abgeschlossen"));
        }
        Sleep(2000);
    }

    // The next import database; it is activated later, between orders.
    const QString importFile =
        DB1->DataSource().isEmpty() ? DBDataPath + QStringLiteral("import.sdb") : DB1->DataSource();
    t.ImportFile = importFile + QStringLiteral("__");
    QFile::remove(t.ImportFile);
    if (t.DownloadImportData() && QFile::exists(t.ImportFile)) {
        if (!ReplaceFile(t.ImportFile, importFile + QStringLiteral("_")))
            QFile::remove(t.ImportFile);
    }

    if (IsCompletionMask(Mask.load()))
        OnTransferCompleteProc.Invoke(-1, false);
}

bool TMAppObject::ExecImportData() {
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
