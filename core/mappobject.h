#pragma once
// TMAppObject: the one application object. The main form creates it and keeps it
// for the whole run; every control object holds a reference to it. It owns the
// database objects (work, import and a third query target), the data folders,
// the user's current position in the data (scenario, screen, order, offsets,
// language, employee), the portal settings of the transfer, the location object
// and the background task queue.
//
// Implementation files, one per concern:
//   mappobject_startup.cpp   construction, InitDB, new work database, messages
//   mappobject_sysvalues.cpp system values, lookups, employee
//   mappobject_orderdata.cpp order data store (MData / MExport), orders, scans
//   mappobject_save.cpp      DataSave, backups, export queue reconciliation
//   mappobject_configs.cpp   stored configurations: ChangeDB, RepairDB, GetPortalDBs
//   mappobject_transfer.cpp  tasks, transfer cycle, import activation, speech input
//   mappobject_location.cpp  location fixes and geocoding jobs
//   mappobject_support.cpp   support mail and external applications
//
// Threads: the user-interface thread and task threads share this object. The
// integer position fields that task threads read are atomics; the portal texts
// are guarded by StateLock; GlobalValues locks itself; each database object
// serialises its operations and callers hold its lock (std::lock_guard on *DB0)
// across multi-statement operations, always DB0 before DB1.
#include "common/datetime.h"
#include "core/controllist.h"
#include "common/eventslot.h"
#include "core/globalvalues.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QList>
#include <QPair>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <QSet>

class QObject;
class TMobileDB;      // data/mobiledb.h
class TGPSObject;     // device/location.h
class TSpeechObject;  // speech input; not available on this platform
class TDefaultEdit;   // widgets/defaultedit.h
class TControlObject; // controls/controlobject.h
class IFormHost;      // core/formhost.h
class TSleeper;       // core/sleeper.h
class TDataTransfer;  // net/datatransfer.h
class TInstanceLock;  // core/instancelock.h

class TMAppObject {
public:
    // Builds the object: format settings, lists, database objects, folders (created
    // when missing) and the location object (switched off). dataDir overrides the
    // data folder; empty takes TAMBER_DATA_DIR, else the platform's writable data
    // location + "TamberMobile/".
    explicit TMAppObject(const QString& dataDir = QString());
    ~TMAppObject();
    TMAppObject(const TMAppObject&) = delete;
    TMAppObject& operator=(const TMAppObject&) = delete;

    // ---------------------------------------------------------------- fields
    const QString Status1 = QStringLiteral("1");
    const QString Status2 = QStringLiteral("2");
    const QString Status3 = QStringLiteral("3");
    const QString Version = QStringLiteral("2.5.0") + QStringLiteral(".1");

    std::unique_ptr<TMobileDB> DB0; // work database work.sdb
    std::unique_ptr<TMobileDB> DB1; // import database import.sdb
    std::unique_ptr<TMobileDB> DB3; // query target of control definitions; no file assigned here

    std::atomic_int License{-1}; // tenant number (SysData 5), -1 while unknown
    std::atomic_int Application{0};
    std::atomic_int Mask{0};
    std::atomic_int MDevice{-1}; // portal device number (SysData 1), -1 while unknown
    std::atomic_int Employee{0}; // SysData 104
    std::atomic_int MOrder{0};   // open order, 0 when none
    std::atomic_int Offset1{0};
    std::atomic_int Offset2{0};
    std::atomic_int Language{0}; // 0..9
    std::atomic<TDateTime> NextTransfer{0};
    std::atomic_int GPSMode{0};
    std::atomic_int PhotoResolution{800};
    std::atomic_int ScanMode{0}; // 0, 1 or 2

    // Folders; each ends with "/". Fixed after construction except SDCardPath.
    QString DBDataPath;  // the data folder
    QString DBDataPath2; // DBDataPath + "Save/": compressed copies and stored configurations
    QString FotoPath;    // DBDataPath + "Fotos/"

    TDefaultEdit* ScanDestination = nullptr;     // edit receiving the next scan result; not owned
    std::atomic_bool TransferWorking{false};     // test-and-set by the transfer cycle
    TControlList ControlList;                    // control objects of the screens by CType text
    QStringList StepHistory;                     // screen history (mask numbers)
    TGlobalValues GlobalValues;                  // 40 shared text slots
    std::shared_ptr<TSpeechObject> SpeechObject; // null: no speech recogniser on this platform

    // Called with (-1, false) at the end of a transfer cycle on the list screens;
    // the form sets it to its screen rebuild, the cycle clears it at its end.
    TEventSlot<int, bool> OnTransferCompleteProc;

    // ---------------------------------------------------------------- wiring
    // The form (messages, scan target, services list). Set once before use.
    void SetFormHost(IFormHost* host);
    IFormHost* FormHost() const;
    // Every fixed wait goes through the sleeper (tests install TNoSleeper).
    void SetSleeper(std::shared_ptr<TSleeper> sleeper);
    void Sleep(int ms) const;

    // True when this object holds the data folder (one program instance per
    // folder, taken at construction). An object that does not hold it opens,
    // writes, moves and deletes nothing there: start-up gives 0, the save, the
    // configuration operations and the transfer refuse.
    bool OwnsDataFolder() const;

    // Thread-safe accessors of texts that task threads share.
    QString GetLastTransferInfo() const;
    void SetLastTransferInfo(const QString& info);
    // The horizontal accuracy its source reported for the fix in the global
    // slots 34/35, whole metres; empty when it reported none. It travels to the
    // portal with the position (export SysData 116 beside 113/114).
    QString GetFixAccuracy() const;
    // The device's position (slot 35) while its fix is current (not older than the
    // fix validity); empty otherwise. What a photo records as where it was taken.
    QString CurrentPosition() const;
    void SetFixAccuracy(const QString& metres);
    QString GetSDCardPath() const;

    // ------------------------------------------ start-up, databases, messages
    // Opens or creates the databases and loads the device state. Result:
    // 0 the work database could not be built; 1 no device number and no
    // registration request; 2 registration pending; 3 device and tenant known but
    // no usable import database; 4 ready. Leaves DB0 disconnected.
    int InitDB();
    // A new device number: a GUID text without braces (36 characters).
    static QString NewMDeviceNr();

    // Information (3 s) and error (5 s) messages, from any thread; each pauses the
    // calling thread for 500 ms. An empty error message inside a catch block shows
    // the message of the exception being handled.
    void ShowInfoMsg(const QString& msg);
    void ShowErrorMsg(const QString& msg);
    void ShowSQLErrorMsg(); // of DB0, without statement
    void ShowSQLErrorMsg(TMobileDB* db, bool withStatement);

    // ------------------------------------------------------------ system values
    // Portal values (id < 100) are stored compressed-hex and decoded here; id 42
    // reads with character 1 set to "1" when character 3 is "1".
    QString GetSysValue(int id);
    // Rows changed (0 or 1), -1 when the statement failed. The portal writes only
    // ids < 100 with values of at least 3 characters, the device only ids > 99;
    // an unchanged value is not written.
    int SetSysValue(int id, const QString& newValue, bool setByServer = false);
    // SysData 107 := status followed by "dd.mm.yyyy hh:nn:ss".
    void SetLogStatusValue(const QString& status);
    // Lookup values of a class matching a LIKE pattern, one line each (with a
    // trailing line break): 1 value, 2 value=name, otherwise the name.
    QString GetMAppValues(int aClass, const QString& aValue, quint8 returnMode);
    // Chooses the employee (0: the one assigned to this device); SysData 104/105.
    void SetEmployee(int id);

    // ---------------------------------------------------------- order data
    // Value1..Value5 of the stored value as lines (trailing empty ones dropped),
    // each followed by a line break. Negative arguments mean the current fields.
    QString GetMData(int dType, int aOrder = -1, int aOffset1 = -1, int aOffset2 = -1);
    // Stores the current value (MData) and queues it (MExport); both in one
    // transaction, durable when true is returned.
    bool SetMData(int dType, const QString& value1, const QString& value2 = QString(),
                  const QString& value3 = QString(), const QString& value4 = QString(),
                  const QString& value5 = QString());
    // One screen execution's stores. Between BeginStoreBatch and the end of the
    // batch, every store of the calling thread (SetMData, SetSysValue, FinishMOrder)
    // joins one transaction of the work database, which the thread holds meanwhile
    // (other threads wait): the values of one execution are stored together or not
    // at all. After the first failed store every further store of the batch refuses,
    // so nothing can land on its own. False from Begin when no batch could be opened
    // (a batch is open already, or the work database cannot be opened).
    bool BeginStoreBatch();
    // Commits the batch; false (and nothing stored) when a store failed or the
    // commit did. The write-back into the import database of an order finished in
    // the batch runs after the commit.
    bool CommitStoreBatch();
    void RollbackStoreBatch();
    bool StoreBatchActive() const;
    bool StoreBatchFailed() const;
    // The engine's result code of the batch's failure (13: the disk is full), 0 when none.
    int StoreBatchErrorCode() const;

    // Marks queued rows of the current key still in work (Status 1) as superseded.
    bool ResetMData(int dType);
    // Opens the order: MOrder, Application, SysData 106 and the portal's values.
    void StartMOrder(int aId);
    // Closes the order's queue rows (3 complete, 2 left); SysData 106 := empty.
    // False when a store failed.
    bool FinishMOrder(int aId, bool complete);
    // Stores the checked services of a list box object (DType 9).
    void SetServices(TControlObject* listBoxObject);
    // A file being written whose queue row is not stored yet (a photo, a
    // signature): the age clean-up keeps it whatever the clock says. Released once
    // the row is stored or the file given up.
    void HoldNewFile(const QString& path);
    void ReleaseNewFile(const QString& path);

    // The files that an order's queue rows name and the portal has not confirmed
    // yet (photos, signatures, scans: DType 50..98), as (DType, local path); the
    // path is empty when the stored name leads outside the data folders.
    QList<QPair<int, QString>> OrderFiles(int order);
    // Writes the device's status and planned time back into the import MOrder
    // (one order, or every order with such values when aOrderId is 0).
    void SyncImportData(int aOrderId, bool afterFinishMOrder);
    // Hands a scan result to ScanDestination (cut per the barcode rules when
    // firstLineOnly); ScanDestination is cleared afterwards.
    void SetScanResult(const QString& scanResult, bool firstLineOnly);

    // ---------------------------------------------------------- save, queue
    // Compressed copy, dated backups, old-file clean-up, optional queue
    // reconciliation and the hand-over copy export.sdb_. True when the backup steps
    // succeeded. Leaves DB0 disconnected.
    bool DataSave(bool checkBlobDB, bool noSaveWorkDB);
    // The file when it exists, else FotoPath + its name. Paths that resolve outside
    // the photo and data folders give an empty text.
    QString CheckBlobFileName(const QString& fileName) const;
    // "yymmddhhnnsszzz.sdb" of a day count.
    static QString GetBackupFileName(TDateTime when);

    // -------------------------------- transfer and tasks (mappobject_transfer.cpp)
    void ExecuteTask(int waitTime);
    void WaitForDataTransferFinish();
    // One transfer cycle. retryNow: files whose automatic retry is not due yet are
    // tried all the same (a tap on "Datentransfer"); the periodic cycles pass false.
    void DataTransfer(bool silent, bool retryNow = true);
    bool ExecImportData();
    // The result text of the last cycle ("2 Aufträge, 12 Fotos gesendet", or which
    // step failed); empty before the first.
    QString GetLastTransferResult() const;
    // "3 Aufträge, 5 Fotos noch nicht gesendet" from the work database's queue and
    // the portal's confirmations ("Alle Daten gesendet" when nothing waits).
    QString GetPendingText();
    // Per order with queued data: "2 Werte, 1 Datei warten" or "beim Portal
    // angekommen <time>".
    QHash<int, QString> GetOrderSendTexts();
    // Copies every MExport row of a work database copy, attached to the export
    // database under copySchema, into the export's MExport in one INSERT ... SELECT.
    // Each value ends up as reading the row and inserting it as quoted literals stores
    // it (the empty text as NULL, the creation time to the second).
    static bool CopyExportQueue(TMobileDB& exportDb, const QString& copySchema);
    // Builds the export database exportFile from the work database copy copyFile: the
    // queue (CopyExportQueue) and then fillSysData (given the export and the copy's
    // schema, empty when the copy could not be attached), in one transaction. The file
    // appears under its name only when complete. False when nothing was built.
    static bool BuildExportDB(const QString& copyFile, const QString& exportFile,
                              const std::function<void(TMobileDB&, const QString&)>& fillSysData);

    // ---------------------- location and geocoding jobs (mappobject_location.cpp)
    // The location object (sensor from TAMBER_POSITION_SOURCE).
    TGPSObject* GetGPSObject() const;
    // The Nominatim-compatible geocoding service (TAMBER_GEOCODER_URL at
    // construction); an empty address leaves no geocoder.
    void SetGeocoderURL(const QString& url);
    void CallGPS(const QString& gpsModeRequired);
    void ExecGPSData();
    void ExecReverseGPSData();
    void CallGeocoding(bool firstAttempt);
    void CheckGeocoding();
    void ExecGeocodingData();
    void FailedGeocodingData();

    // ------------------------------------------ speech (mappobject_transfer.cpp)
    void SpeechListen(QObject* sender);

    // ---------------------- support mail, extern apps (mappobject_support.cpp)
    bool SendDBToSupport(const QString& fileMask);
    void ExecExternApp(const QString& appName, const QString& appURL, const QString& errorMsg);

    // --------------------------------------------------- stored configurations
    // 3 no stored database (fresh start), 2 switched, 0/1 the stored database did
    // not open (fresh start). -1 stores the active one and activates none. Refused
    // (-1, with a message) while a transfer runs.
    int ChangeDB(int configuration);
    // Rebuilds the work database keeping only the portal values. False while a
    // transfer runs.
    bool RepairDB();
    // "number=display name" per stored configuration, sorted by number. While a
    // transfer runs: empty, with a message.
    QString GetPortalDBs();

private:
    // Deleted first in the destructor; its deleter (from mappobject_transfer.cpp)
    // waits for running task threads.
    struct TTaskRunner;
    std::shared_ptr<TTaskRunner> Tasks;
    std::mutex TasksLock; // guards Tasks
    // State of one file upload of a transfer cycle (mappobject_transfer.cpp).
    struct TBlobExportContext;
    // The steps of one transfer cycle (mappobject_transfer.cpp).
    struct TTransferCycle;
    friend struct TTransferCycle;

    // Points a transfer at the portal of this device (its INI file, configuration
    // and web tools address), read under the state lock.
    void AimAtPortal(TDataTransfer& transfer) const;

    // start-up
    bool CreateNewWorkDB();
    void FillDeviceDescription();
    // system values
    bool ImportSysData();
    // 0 imported, 1 the import database could not be read, 2 a work write failed.
    int ImportSysDataResult();
    // order data
    void SyncOrder(int orderId, bool afterFinishMOrder);
    bool StoreMData(int dType, const QString& value1, const QString& value2, const QString& value3,
                    const QString& value4, const QString& value5);
    // Records a failed store in the open batch; true while a failed batch is open.
    void NoteStoreFailure();
    bool StoreBatchRefuses() const;
    struct TStoreBatchState;
    std::unique_ptr<TStoreBatchState> Batch; // guarded by DB0's lock
    // save
    void CleanupExportQueue();
    // SQL condition (no leading AND) of MExport rows the portal has confirmed.
    static QString ConfirmedQueueRowCondition();
    // The table of queue exports the portal answered 200 to (DB0 connected).
    bool EnsureSentExportTable();
    // Bare names of the files the age clean-up must keep; nullopt when the queue
    // cannot be read (then no file may go).
    std::optional<QSet<QString>> FilesStillNeeded();
    bool IsInsideDataFolders(const QString& path) const;
    // transfer (mappobject_transfer.cpp)
    void RunTaskJob(int code);
    bool BuildBlobExportDB(TBlobExportContext& context, bool markFinal);
    // support (mappobject_support.cpp)
    bool SendSupportMail(const QString& tag, const QStringList& attachments);
    // configurations
    int ChangeDBLocked(int configuration);
    bool StoreVerifiedCopy(const QString& source, const QString& dest);
    // Marks the blob rows of the last transfer's Id list as uploaded (DB0
    // connected). True when every line was marked: the caller removes the list
    // once those marks are committed.
    bool ApplyUploadedIdList();
    QString UploadedIdListFile() const;

    std::unique_ptr<TInstanceLock> FolderLock; // held for the object's lifetime
    std::unique_ptr<TGPSObject> GPSObject;     // switched off at destruction
    std::atomic_int NextTransferInterval{180}; // seconds (SysData 45)
    std::atomic_int CurrentTaskWaitTime{0};    // code of the newest scheduled task
    // Position requests (101, 102, 10003) have a slot of their own: a fix never
    // takes the place of another job (a geocoding step) nor a geocoding step the
    // place of the next fix; any other job still takes the place of the next fix.
    std::atomic_int CurrentLocationTask{0};
    std::atomic_int& TaskSlot(int code);

    // The geocoding job in progress, kept apart from the position job: its lines,
    // and the point its forward request found (a fix arriving meanwhile moves the
    // location object's coordinate, never the job's).
    mutable std::mutex NewFilesLock;
    QSet<QString> NewFiles; // bare names of the files in the making

    mutable std::mutex GeoLock;
    QStringList GeoJobLines;
    double GeoLatitude = 0, GeoLongitude = 0;
    QString GeoPosition;
    TDateTime GeoActiveUntil = 0;       // a run counts as going on until then
    TDateTime PositionReverseSince = 0; // the position job's reverse request in flight since, 0 none
    bool GeoForwardRunning = false;     // the sensor stays off while the job's forward request runs
    int GeoWaits = 0;                   // steps put off because the geocoder was busy
    bool GeocodingActive() const;
    bool PositionReverseRunning() const;
    // Puts a geocoding step off while the position job's request holds the geocoder;
    // false when it has waited too long (the step then goes ahead).
    bool PutOffGeocodingStep(int code);
    void ResumeTracking();
    std::atomic_bool Closing{false};           // the destructor runs: no new tasks

    // Guards the texts below, which InitDB writes and task threads read.
    mutable std::mutex StateLock;
    QString ServerIniFileName;    // SysData 6
    QString MDeviceConfiguration; // SysData 7
    QString MDeviceNr;            // SysData 101
    QString ServerWebToolsURL;    // SysData 8
    QString LastTransferInfo;     // "dd.mm.yyyy hh:nn" of the last completed transfer
    QString LastTransferResult;   // what the last cycle did, for the display
    QString FixAccuracy;          // see GetFixAccuracy
    QString SDCardPath;           // dated backups: DBDataPath2 + tenant + "/"

    // One file operation (save, configuration change, repair) at a time. Lock
    // order: SaveLock, then DB0, then DB1.
    std::recursive_mutex SaveLock;

    std::atomic<IFormHost*> Host{nullptr};
    std::shared_ptr<TSleeper> Sleeper;
};
