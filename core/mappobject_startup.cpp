// Construction, destruction, the start-up of the databases and the message helpers.
#include "common/germanformat.h"
#include "common/utils.h"
#include "core/dbscope.h"
#include "core/fileops.h"
#include "core/formhost.h"
#include "core/instancelock.h"
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "core/storebatchstate.h"
#include "device/deviceinfo.h"
#include "device/location.h"
#include "device/platformopen.h"
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <exception>

namespace {

// Folder and file names are joined by plain concatenation, so a folder path has to end in a slash;
// one that already does comes back unchanged.
QString WithSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString DefaultDataDir() {
    const QString env = TamberSetting("TAMBER_DATA_DIR");
    if (!env.isEmpty())
        return env;
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return WithSlash(base) + QStringLiteral("TamberMobile/");
}

// Empty, non-numeric or out-of-range text gives def, so a system value that reads as empty falls
// back without a separate check.
int ToIntDef(const QString& text, int def) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : def;
}

} // namespace

TMAppObject::TMAppObject(const QString& dataDir) {
    SetGermanFormatSettings();
    DB0 = std::make_unique<TMobileDB>();
    DB1 = std::make_unique<TMobileDB>();
    DB3 = std::make_unique<TMobileDB>();

    DBDataPath = WithSlash(QFileInfo(dataDir.isEmpty() ? DefaultDataDir() : dataDir).absoluteFilePath());
    DBDataPath2 = DBDataPath + QStringLiteral("Save/");
    FotoPath = DBDataPath + QStringLiteral("Fotos/");
    // One instance per data folder; a second one leaves the folder as it is.
    FolderLock = std::make_unique<TInstanceLock>(DBDataPath);
    if (FolderLock->TryLock()) {
        QDir().mkpath(DBDataPath2);
        QDir().mkpath(FotoPath);
    }
    // Documents handed to the desktop must lie inside the data folder.
    SetOpenableFolder(DBDataPath);

    Sleeper = std::make_shared<TSleeper>();
    GPSObject = std::make_unique<TGPSObject>();
    SetGeocoderURL(TamberSetting("TAMBER_GEOCODER_URL"));
}

TMAppObject::~TMAppObject() {
    Closing.store(true); // a location or geocoder result arriving now schedules nothing
    if (GPSObject) {
        GPSObject->LocationChanged.Clear();
        GPSObject->GeocodeFinished.Clear();
        GPSObject->GeocodeFailed.Clear();
        GPSObject->GeocodeReverseFinished.Clear();
    }
    std::shared_ptr<TTaskRunner> tasks;
    {
        std::lock_guard guard(TasksLock);
        tasks = std::move(Tasks);
    }
    tasks.reset(); // waits for running task threads (outside the lock: they may schedule)
    SpeechObject.reset();
    Batch.reset(); // an execution left open: its connection's end rolls it back
    if (GPSObject)
        GPSObject->SwitchSensor(false);
    GPSObject.reset();
    DB3.reset();
    DB1.reset();
    DB0.reset();
    FolderLock.reset(); // last: nothing of the folder is open any more
}

bool TMAppObject::OwnsDataFolder() const {
    return FolderLock && FolderLock->IsLocked();
}

void TMAppObject::SetFormHost(IFormHost* host) {
    Host.store(host);
}

IFormHost* TMAppObject::FormHost() const {
    return Host.load();
}

// A null argument is replaced by a fresh TSleeper, which lets Sleep() use the pointer unchecked.
void TMAppObject::SetSleeper(std::shared_ptr<TSleeper> sleeper) {
    Sleeper = sleeper ? std::move(sleeper) : std::make_shared<TSleeper>();
}

void TMAppObject::Sleep(int ms) const {
    Sleeper->Sleep(ms);
}

QString TMAppObject::GetFixAccuracy() const {
    std::lock_guard guard(StateLock);
    return FixAccuracy;
}

void TMAppObject::SetFixAccuracy(const QString& metres) {
    std::lock_guard guard(StateLock);
    FixAccuracy = metres;
}

QString TMAppObject::GetLastTransferInfo() const {
    std::lock_guard guard(StateLock);
    return LastTransferInfo;
}

void TMAppObject::SetLastTransferInfo(const QString& info) {
    std::lock_guard guard(StateLock);
    LastTransferInfo = info;
}

QString TMAppObject::GetSDCardPath() const {
    std::lock_guard guard(StateLock);
    return SDCardPath;
}

// Cuts off the first and last character, so "{12AB}" becomes "12AB"; text shorter than three
// characters is returned whole.
QString TMAppObject::NewMDeviceNr() {
    const QString guid = NewGUIDString();
    return guid.size() >= 3 ? guid.mid(1, guid.size() - 2) : guid;
}

// Builds a new work database under a temporary name and renames it over
// work.sdb, so an interrupted build never leaves a half database behind.
bool TMAppObject::CreateNewWorkDB() {
    if (!OwnsDataFolder())
        return false;
    std::lock_guard saveGuard(SaveLock);
    std::lock_guard guard(*DB0);
    const QString work = DBDataPath + QStringLiteral("work.sdb");
    const QString building = work + QStringLiteral(".new");
    DB0->Disconnect();
    RemoveDatabaseFile(building);
    DB0->SetDataSource(building);
    bool ok = DB0->CreateWorkDB();
    if (ok) {
        {
            std::lock_guard stateGuard(StateLock);
            if (MDeviceNr.isEmpty())
                MDeviceNr = NewMDeviceNr();
        }
        QString deviceNr;
        {
            std::lock_guard stateGuard(StateLock);
            deviceNr = MDeviceNr;
        }
        ok = SetSysValue(101, deviceNr, false) >= 0 && SetSysValue(125, QStringLiteral("10"), false) >= 0;
    }
    ok = DB0->Disconnect() && ok;
    DB0->SetDataSource(work);
    if (ok) {
        // A log without its database (a move cut short) may hold commits: kept aside.
        if (!QFile::exists(work) && HasPendingLog(work))
            MoveFileReplacing(work + QStringLiteral("-wal"),
                              DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays()) +
                                  QStringLiteral("-wal"));
        RemoveDatabaseFile(work);
        ok = MoveFileReplacing(building, work);
    }
    if (!ok)
        RemoveDatabaseFile(building);
    return ok;
}

void TMAppObject::FillDeviceDescription() {
    SetSysValue(120, GetDeviceId(), false);
    QStringList parts;
    // Empty parts are skipped so that no stray blank remains: "Acme" and "X1" give "ACME X1", an
    // empty maker gives just "X1".
    for (const QString& part : {GetDeviceManufacturer(), GetDeviceModel()})
        if (!part.isEmpty())
            parts << part.toUpper();
    SetSysValue(121, parts.join(QLatin1Char(' ')), false);
    SetSysValue(122, GetOSVersionText(), false);
}

int TMAppObject::InitDB() {
    // Another instance works on this folder: nothing here may be opened or replaced.
    if (!OwnsDataFolder())
        return 0;
    // Lock order everywhere: SaveLock, DB0, DB1.
    std::lock_guard saveGuard(SaveLock);
    std::lock_guard guard0(*DB0);
    std::lock_guard guard1(*DB1);
    int r = 0;
    const QString work = DBDataPath + QStringLiteral("work.sdb");
    const QString import = DBDataPath + QStringLiteral("import.sdb");
    DB0->Disconnect();
    DB1->Disconnect();
    DB0->SetDataSource(work);
    DB1->SetDataSource(import);

    if (QFile::exists(work)) {
        // A file that opens but has no readable SysData is not a usable work database.
        const bool opened = DB0->Connect() && DB0->SQLSelectCount(QStringLiteral("SysData"), QString()) >= 0;
        const int code = DB0->SQLErrorCode();
        DB0->Disconnect();
        if (opened) {
            r = 1;
        } else if (IsDamagedDatabaseCode(code)) {
            // Hand the damaged file to the save (no backups), then keep it aside
            // for support instead of deleting what may still hold queued data.
            DataSave(false, true);
            const QString aside = DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays());
            // With its log: whatever of it is readable stays together. A file that
            // cannot be kept is not replaced either.
            if (!MoveDatabaseFile(work, aside))
                return 0;
        } else {
            // Busy or unreadable (another process holds it): do not replace it.
            return 0;
        }
    }
    if (!QFile::exists(work) && CreateNewWorkDB())
        r = 1;

    QString lastLog;
    if (r > 0 && QFile::exists(work) && DB0->Connect()) {
        Application = 0;
        MDevice = ToIntDef(GetSysValue(1), -1);
        License = ToIntDef(GetSysValue(5), -1);
        if (MDevice > 0 && License > 0)
            r = 3;
        {
            const QString ini = GetSysValue(6), cfg = GetSysValue(7), url = GetSysValue(8);
            std::lock_guard stateGuard(StateLock);
            ServerIniFileName = ini;
            MDeviceConfiguration = cfg;
            ServerWebToolsURL = url;
        }
        lastLog = GetSysValue(107);
    }

    if (r > 0) {
        try {
            if (QFile::exists(import) && DB1->Connect()) {
                const int imported = ImportSysDataResult();
                if (imported == 0) {
                    r = 4;
                } else if (imported == 1) {
                    // The import database cannot be read. A damaged one goes (the portal
                    // sends a new one); one that another program holds or that the disk
                    // refuses to read just now stays, and the start fails like a busy
                    // work database: deleting it took a running device's data away.
                    const int code = DB1->SQLErrorCode();
                    DB1->Disconnect();
                    if (!IsDamagedDatabaseCode(code))
                        return 0;
                    RemoveDatabaseFile(import);
                } else {
                    // The work database refused the portal values. Only a damaged one is
                    // rebuilt, and only once it is kept aside: a full disk, an I/O error or
                    // a lock refuses writes too, and then nothing may be replaced.
                    const int code = DB0->SQLErrorCode();
                    DB0->Disconnect();
                    DB1->Disconnect();
                    if (!IsDamagedDatabaseCode(code) || HasPendingLog(work))
                        return 0;
                    const QString aside = DBDataPath2 + QStringLiteral("damaged-") + GetBackupFileName(NowDays());
                    if (!CopyFileAtomic(work, aside))
                        return 0;
                    if (CreateNewWorkDB()) {
                        r = 1;
                        if (DB0->Connect() && ImportSysData())
                            r = 4;
                    } else {
                        r = 0;
                    }
                }
            }
            if (r > 0) {
                DB0->EnsureConnected();
                MDevice = ToIntDef(GetSysValue(1), -1);
                if (MDevice < 0)
                    r = GetSysValue(102).isEmpty() ? 1 : 2;
            }
        } catch (...) {
            DB1->Disconnect();
            RemoveDatabaseFile(import);
            r = 1;
        }
    }

    if (r > 3) {
        try {
            Application = 0;
            License = ToIntDef(GetSysValue(5), -1);
            {
                const QString ini = GetSysValue(6), cfg = GetSysValue(7), url = GetSysValue(8), nr = GetSysValue(101);
                std::lock_guard stateGuard(StateLock);
                ServerIniFileName = ini;
                MDeviceConfiguration = cfg;
                ServerWebToolsURL = url;
                MDeviceNr = nr;
            }
            Employee = ToIntDef(GetSysValue(104), 0);
            SetEmployee(Employee);
            NextTransfer = NowDays();
            NextTransferInterval = ToIntDef(GetSysValue(45), 180);

            const QString flags = GetSysValue(42);
            GPSMode = ToIntDef(flags.mid(4, 1), GPSMode);
            if (GPSMode == 1)
                GPSMode = ToIntDef(GetSysValue(43), 1);
            const QString scan = flags.mid(5, 1);
            if (scan > QLatin1String("1"))
                ScanMode = 0;
            else if (scan == QLatin1String("1"))
                ScanMode = 1;
            else
                ScanMode = 2;

            if (GetSysValue(115) != Version)
                SetSysValue(115, Version, false);
            PhotoResolution = ToIntDef(GetSysValue(44), PhotoResolution);
            Mask = 0;
            FillDeviceDescription();

            if (!lastLog.isEmpty()) {
                // The previous run did not end cleanly: record it and resume the open order.
                const int openOrder = ToIntDef(GetSysValue(106), 0);
                if (openOrder > 0)
                    SetMData(49, QString::number(openOrder), GetSysValue(123), lastLog.left(1), lastLog.mid(1, 19),
                             QString());
                MOrder = openOrder > 0 ? openOrder : 0;
            }
            SetSysValue(106, QString(), false);
            SetLogStatusValue(Status1);
        } catch (...) {
            r = 1;
        }
    }

    DB0->Disconnect();
    return r;
}

// ------------------------------------------------------------------ messages

void TMAppObject::ShowInfoMsg(const QString& msg) {
    // Host is loaded once, so the null check and the call use the same pointer even if SetFormHost
    // runs in between. Without a host only the pause remains.
    if (IFormHost* host = Host.load())
        host->ShowPopupMessage(msg, false);
    Sleep(500);
}

// Called with empty text inside a catch block, it shows the what() of the exception being handled.
// Outside a handler, or for a type not derived from std::exception, the text stays empty.
void TMAppObject::ShowErrorMsg(const QString& msg) {
    QString text = msg;
    if (text.isEmpty()) {
        if (std::exception_ptr current = std::current_exception()) {
            try {
                std::rethrow_exception(current);
            } catch (const std::exception& e) {
                text = QString::fromUtf8(e.what());
            } catch (...) {
            }
        }
    }
    if (IFormHost* host = Host.load())
        host->ShowPopupMessage(text, true);
    Sleep(500);
}

void TMAppObject::ShowSQLErrorMsg() {
    ShowSQLErrorMsg(DB0.get(), false);
}

// Without a pending error text nothing is shown, so callers may call it without checking first.
void TMAppObject::ShowSQLErrorMsg(TMobileDB* db, bool withStatement) {
    if (!db)
        return;
    QString msg = db->SQLErrorMsg();
    if (msg.isEmpty())
        return;
    if (withStatement)
        msg += QStringLiteral("\n\n") + db->SQLExecStatement();
    ShowErrorMsg(msg);
}
