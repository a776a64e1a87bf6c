#pragma once
// The portal's own state in DIR/portal.sdb: registered devices, every received
// export (file and rows), every received file, file requests, geocoding jobs and
// results, and the order state reported by devices. Everything a device sends is
// kept: rows are stored once per distinct version (a re-sent queue adds nothing),
// files once per content. All operations are thread-safe (one lock).
#include "portal/portaldb.h"
#include "portal/uploadreader.h"
#include "portal/writebatcher.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QRandomGenerator>
#include <QPair>
#include <QString>
#include <QVector>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

struct TPortalDevice {
    qint64 MDevice = 0; // the device number the portal assigns (SysData 1)
    QString Guid;       // the device's own number (SysData 101)
    QString Name;
    QString Company;
    QString Configuration; // configuration number (SysData 7)
    QString IniFile;       // the ini name the device sent at enrolment
    int Tenant = 0;
    bool Approved = false;
    QString Registered, ApprovedAt, LastTransfer, LastAddress, LastPosition, LastSeen;
};

struct TExportReceipt {
    bool Ok = false;
    QString Error;
    qint64 ExportId = 0;
    int Rows = 0;    // rows in the received database
    int NewRows = 0; // rows not seen before from this device
};

struct TFileReceipt {
    bool Ok = false;
    QString Error;
    bool New = false; // false when the same content of the same row was stored before
    qint64 FileId = 0;
    QString StoredFile;
    QString Sha256;
    qint64 Size = 0;
    TExportRowData Row;
};

// An MBlob row of a device's next import: Status "1" received, "0" requested.
struct TBlobListing {
    TExportRowData Row;
    QString Status;
};

struct TOrderState {
    QVariant Status1, FinishTime, PlTime, Lat, Lon, LonLatQuality;
};

struct TGeoJob {
    qint64 Id = 0;
    int Tenant = 0;
    QString RecordId, Country, ZipCode, Town, Town2, Street, HNr, TableFlag;
};

class TPortalState {
public:
    // The state in DIR/portal.sdb (SQLite), or with database a postgresql:// URL
    // in that PostgreSQL database (DIR then holds the files, and may be shared by
    // several processes).
    bool Open(const QString& dataDir, QString* error = nullptr);
    bool Open(const QString& dataDir, const QString& database, QString* error);
    QString DataDir() const { return Dir; }

    // --- devices ---
    // Records an enrolment request ("Name (Company)"); a known device keeps its number.
    std::optional<TPortalDevice> Enrol(const QString& guid, const QString& registrationName, const QString& iniFile,
                                       int tenant, bool approve);
    // By configuration number, device number or GUID.
    std::optional<TPortalDevice> FindDevice(const QString& key);
    bool Approve(const QString& key, int tenant, QString* error = nullptr);
    QVector<TPortalDevice> Devices();
    void TouchDevice(qint64 mdevice, const QString& address);

    // --- uploads ---
    // Uploads are read without the lock; only what they hold is stored under it.
    void SetUploadLimits(const TUploadLimits& limits) { Limits = limits; }
    // compressedFile: the upload as received (a zlib stream); it is moved into
    // exports/ when kept. databaseFile: a file upload's database as received.
    TExportReceipt ReceiveExport(const TPortalDevice& device, const QString& compressedFile,
                                 const QString& remoteAddress);
    TFileReceipt ReceiveFile(const TPortalDevice& device, const QString& databaseFile, const QString& blobKey);
    // A new path in the scratch folder (tmp/), unique within the data folder.
    QString ScratchPath(const QString& what) { return TempFile(QLatin1Char('-') + what); }
    // The portal asks the device for the file of its queue row rowId again.
    bool RequestFile(const QString& deviceKey, qint64 rowId, QString* error = nullptr);

    // --- what the next import tells the device ---
    // The orders an import built for the device holds; only a device that was
    // handed an order changes its state.
    void RecordHandedOrders(qint64 mdevice, const QVector<qint64>& orders);
    QVector<TBlobListing> BlobListing(qint64 mdevice);
    QMap<qint64, TOrderState> OrderStates();

    // --- geocoding ---
    qint64 AddGeoJob(const TGeoJob& job);
    // The oldest open job of the tenant (marked as handed out), or one handed out
    // longer than kGeoJobRetrySeconds ago without a result; none when there is none.
    static constexpr int kGeoJobRetrySeconds = 600;
    std::optional<TGeoJob> NextGeoJob(int tenant);
    // Stores the result. Coordinates change only for an order of the tenant the
    // portal handed out a job for; applied tells whether they did.
    bool ReceiveGeoResult(int tenant, const QString& recordId, const QString& tableFlag, const QString& lat,
                          const QString& lon, const QString& quality, const QString& remoteAddress,
                          bool* applied = nullptr);
    // Whether any known, approved device belongs to the tenant.
    bool TenantHasApprovedDevice(int tenant);

    // Direct access for reports (status page, command line, tests). Hold Lock()
    // while using Db().
    std::mutex& Lock() { return Mutex; }
    TPortalDb& Db() { return *Sql; }
    // A second connection for reports (status page, files): reading there never
    // waits for Lock(), nor holds it. Hold ReportLock() while using ReportDb().
    std::mutex& ReportLock() { return ReportMutex; }
    TPortalDb& ReportDb() { return *ReportSql; }

    static QString Now(); // "yyyy-MM-dd hh:mm:ss" local

private:
    bool CreateSchema();
    std::optional<TPortalDevice> FindDeviceLocked(const QString& key);
    static std::optional<TPortalDevice> FindDeviceIn(TPortalDb& db, const QString& key);
    void ApplyOrderRow(TPortalDb& db, const TExportRowData& row, qint64 mdevice);
    // A connection to write on: SQLite's one writer (Lock() held while the lease
    // lives), or in PostgreSQL one of the pool, so that writes run side by side.
    class TDbLease {
    public:
        explicit TDbLease(TPortalDbPool::TLease pooled) : Pooled(std::move(pooled)), Db(&**Pooled) {}
        TDbLease(std::mutex& mutex, TPortalDb& db) : Guard(mutex), Db(&db) {}
        TPortalDb* operator->() const { return Db; }
        TPortalDb& operator*() const { return *Db; }

    private:
        std::optional<TPortalDbPool::TLease> Pooled;
        std::unique_lock<std::mutex> Guard;
        TPortalDb* Db;
    };
    TDbLease Writer();
    // work as a transaction of its own (PostgreSQL), or in SQLite within the
    // next group commit; true once committed.
    bool Transaction(const TWriteBatcher::TWork& work, QString* error);
    TDbLease Reader(); // a connection of the pool, else the writer
    QString TempFile(const QString& suffix);

    QString Dir;
    std::unique_ptr<TPortalDb> Sql; // the writer (and reader while Lock() is held)
    std::mutex Mutex;
    std::unique_ptr<TWriteBatcher> Batcher; // SQLite: group commit on Sql (ended before Sql closes)
    std::unique_ptr<TPortalDb> ReportSql;
    std::mutex ReportMutex;
    TPortalDbPool Readers;
    static constexpr qint64 kTouchIntervalMs = 5000;
    std::mutex TouchMutex;
    QHash<qint64, QPair<qint64, QString>> Touched; // device → (when noted, address)
    std::atomic<int> TempCounter{0};
    const quint32 Instance = QRandomGenerator::global()->generate(); // names this state's scratch files
    TUploadLimits Limits;
};
