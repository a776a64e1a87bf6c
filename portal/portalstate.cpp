/*
 * Keeps the state of the portal in a database (SQLite or PostgreSQL) and in files below one data
 * folder: devices, their uploads, file requests, order states and geocoding jobs. Open must
 * succeed first; it sets up the writer connection, the schema, the reader pool and the report
 * connection. Methods then borrow a connection through Reader or Writer, or hand a function to
 * Transaction. Uploads are unpacked, checksummed and written to disk before the database is
 * changed, so the write transaction stays short. Orders recorded as handed to a device decide
 * which of its uploaded rows may later change OrderState.
 */
#include "portal/portalstate.h"

#include "common/zlib.h"
#include "portal/pgdb.h"
#include "portal/sqlitedb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cstdio>

namespace {

// Run at each open, hence IF NOT EXISTS throughout. A column added here therefore does not reach a
// table that exists already; CreateSchema has to add it with ALTER TABLE. Keep the table and
// column names in step with the PostgreSQL script, since the same statements run on both.
// GeoJob.State goes from 0 (open) to 1 (handed out) to 2 (answered).
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS Device(
  Id INTEGER PRIMARY KEY, Guid TEXT NOT NULL UNIQUE, Name TEXT, Company TEXT, RegistrationName TEXT,
  IniFile TEXT, Tenant INTEGER, Configuration TEXT UNIQUE, Approved INTEGER NOT NULL DEFAULT 0,
  Registered TEXT, ApprovedAt TEXT, LastSeen TEXT, LastTransfer TEXT, LastAddress TEXT,
  LastPosition TEXT, LastPositionTime TEXT, LastPositionAddress TEXT, ProgramVersion TEXT, DeviceInfo TEXT,
  LastPositionAccuracy TEXT);
CREATE TABLE IF NOT EXISTS Export(
  Id INTEGER PRIMARY KEY, Device INTEGER NOT NULL, Received TEXT, StoredFile TEXT, Size INTEGER, Sha256 TEXT,
  Rows INTEGER, NewRows INTEGER, ExportTime TEXT, ServerTime TEXT, DeviceAddress TEXT, RemoteAddress TEXT);
CREATE TABLE IF NOT EXISTS ExportRow(
  Id INTEGER PRIMARY KEY, Device INTEGER NOT NULL, Export INTEGER NOT NULL, RowId INTEGER, MOrder INTEGER,
  DType INTEGER, Offset1 INTEGER, Offset2 INTEGER, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Value5 TEXT,
  Status TEXT, Employee INTEGER, DeviceNo INTEGER, Created TEXT, Hash TEXT NOT NULL, Received TEXT,
  UNIQUE(Device, RowId, Created, Hash));
CREATE INDEX IF NOT EXISTS i_ExportRow_Order ON ExportRow(MOrder);
CREATE INDEX IF NOT EXISTS i_Export_Device ON Export(Device);
CREATE TABLE IF NOT EXISTS ReceivedFile(
  Id INTEGER PRIMARY KEY, Device INTEGER NOT NULL, BlobKey TEXT, RowId INTEGER, MOrder INTEGER, DType INTEGER,
  Offset1 INTEGER, Offset2 INTEGER, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Value5 TEXT, Status TEXT,
  Employee INTEGER, DeviceNo INTEGER, Created TEXT, StoredFile TEXT, Size INTEGER, Sha256 TEXT, Received TEXT,
  UNIQUE(Device, RowId, Sha256));
CREATE TABLE IF NOT EXISTS FileRequest(
  Id INTEGER PRIMARY KEY, Device INTEGER NOT NULL, RowId INTEGER, MOrder INTEGER, DType INTEGER, Offset1 INTEGER,
  Offset2 INTEGER, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Status TEXT, Employee INTEGER,
  DeviceNo INTEGER, Created TEXT, Requested TEXT, Fulfilled TEXT);
CREATE TABLE IF NOT EXISTS GeoJob(
  Id INTEGER PRIMARY KEY, Tenant INTEGER, RecordId TEXT, Country TEXT, ZipCode TEXT, Town TEXT, Town2 TEXT,
  Street TEXT, HNr TEXT, TableFlag TEXT, State INTEGER NOT NULL DEFAULT 0, HandedOut TEXT, Created TEXT);
CREATE TABLE IF NOT EXISTS GeoResult(
  Id INTEGER PRIMARY KEY, Tenant INTEGER, Job INTEGER, RecordId TEXT, TableFlag TEXT, Lat TEXT, Lon TEXT,
  Quality TEXT, Received TEXT, RemoteAddress TEXT);
CREATE TABLE IF NOT EXISTS HandedOrder(
  Device INTEGER NOT NULL, MOrder INTEGER NOT NULL, First TEXT, PRIMARY KEY(Device, MOrder)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS OrderState(
  MOrder INTEGER PRIMARY KEY, Status1 TEXT, FinishTime TEXT, PlTime TEXT, Lat TEXT, Lon TEXT,
  LonLatQuality INTEGER, Device INTEGER, Updated TEXT);
)";

// The same tables in PostgreSQL. Values a device sends keep the text they came
// as (they have no fixed type there).
const char* const kPostgresSchema = R"(
CREATE TABLE IF NOT EXISTS Device(
  Id BIGSERIAL PRIMARY KEY, Guid TEXT NOT NULL UNIQUE, Name TEXT, Company TEXT, RegistrationName TEXT,
  IniFile TEXT, Tenant BIGINT, Configuration TEXT UNIQUE, Approved INTEGER NOT NULL DEFAULT 0,
  Registered TEXT, ApprovedAt TEXT, LastSeen TEXT, LastTransfer TEXT, LastAddress TEXT,
  LastPosition TEXT, LastPositionTime TEXT, LastPositionAddress TEXT, ProgramVersion TEXT, DeviceInfo TEXT,
  LastPositionAccuracy TEXT);
CREATE TABLE IF NOT EXISTS Export(
  Id BIGSERIAL PRIMARY KEY, Device BIGINT NOT NULL, Received TEXT, StoredFile TEXT, Size BIGINT, Sha256 TEXT,
  Rows BIGINT, NewRows BIGINT, ExportTime TEXT, ServerTime TEXT, DeviceAddress TEXT, RemoteAddress TEXT);
CREATE TABLE IF NOT EXISTS ExportRow(
  Id BIGSERIAL PRIMARY KEY, Device BIGINT NOT NULL, Export BIGINT NOT NULL, RowId BIGINT, MOrder BIGINT,
  DType BIGINT, Offset1 BIGINT, Offset2 BIGINT, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Value5 TEXT,
  Status TEXT, Employee TEXT, DeviceNo TEXT, Created TEXT, Hash TEXT NOT NULL, Received TEXT);
CREATE INDEX IF NOT EXISTS i_ExportRow_Order ON ExportRow(MOrder);
CREATE INDEX IF NOT EXISTS i_Export_Device ON Export(Device);
CREATE TABLE IF NOT EXISTS ReceivedFile(
  Id BIGSERIAL PRIMARY KEY, Device BIGINT NOT NULL, BlobKey TEXT, RowId BIGINT, MOrder BIGINT, DType BIGINT,
  Offset1 BIGINT, Offset2 BIGINT, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Value5 TEXT, Status TEXT,
  Employee TEXT, DeviceNo TEXT, Created TEXT, StoredFile TEXT, Size BIGINT, Sha256 TEXT, Received TEXT,
  UNIQUE(Device, RowId, Sha256));
CREATE TABLE IF NOT EXISTS FileRequest(
  Id BIGSERIAL PRIMARY KEY, Device BIGINT NOT NULL, RowId BIGINT, MOrder BIGINT, DType BIGINT, Offset1 BIGINT,
  Offset2 BIGINT, Value1 TEXT, Value2 TEXT, Value3 TEXT, Value4 TEXT, Status TEXT, Employee TEXT,
  DeviceNo TEXT, Created TEXT, Requested TEXT, Fulfilled TEXT);
CREATE INDEX IF NOT EXISTS i_FileRequest_Device ON FileRequest(Device, RowId);
CREATE TABLE IF NOT EXISTS GeoJob(
  Id BIGSERIAL PRIMARY KEY, Tenant BIGINT, RecordId TEXT, Country TEXT, ZipCode TEXT, Town TEXT, Town2 TEXT,
  Street TEXT, HNr TEXT, TableFlag TEXT, State INTEGER NOT NULL DEFAULT 0, HandedOut TEXT, Created TEXT);
CREATE INDEX IF NOT EXISTS i_GeoJob_Tenant ON GeoJob(Tenant, State, Id);
CREATE TABLE IF NOT EXISTS GeoResult(
  Id BIGSERIAL PRIMARY KEY, Tenant BIGINT, Job BIGINT, RecordId TEXT, TableFlag TEXT, Lat TEXT, Lon TEXT,
  Quality TEXT, Received TEXT, RemoteAddress TEXT);
CREATE TABLE IF NOT EXISTS HandedOrder(
  Device BIGINT NOT NULL, MOrder BIGINT NOT NULL, First TEXT, PRIMARY KEY(Device, MOrder));
CREATE TABLE IF NOT EXISTS OrderState(
  MOrder BIGINT PRIMARY KEY, Status1 TEXT, FinishTime TEXT, PlTime TEXT, Lat TEXT, Lon TEXT,
  LonLatQuality BIGINT, Device BIGINT, Updated TEXT);
)";

// One stored version per row, also for rows without a creation time (NULLs
// would not collide in a plain unique constraint). Made apart from the tables:
// a database from before may hold such repeats, and still opens.
const char* const kRowVersionIndex =
    "CREATE UNIQUE INDEX IF NOT EXISTS u_ExportRow_Version ON ExportRow(Device, RowId, COALESCE(Created,''), Hash)";


// The order is a contract with deviceFromRow, which reads by position: Id is 0, Approved is 7,
// LastSeen is 13. Append new columns at the end of both.
const char* const kDeviceColumns = "Id,Guid,Name,Company,Configuration,IniFile,Tenant,Approved,Registered,ApprovedAt,"
                                   "LastTransfer,LastAddress,LastPosition,LastSeen";

// Expects a row selected with kDeviceColumns. A NULL column turns into an empty text or 0, so
// callers cannot tell a missing value from an empty one.
TPortalDevice deviceFromRow(const TPortalSqlite::Row& r) {
    TPortalDevice d;
    d.MDevice = r[0].toLongLong();
    d.Guid = r[1].toString();
    d.Name = r[2].toString();
    d.Company = r[3].toString();
    d.Configuration = r[4].toString();
    d.IniFile = r[5].toString();
    d.Tenant = r[6].toInt();
    d.Approved = r[7].toInt() != 0;
    d.Registered = r[8].toString();
    d.ApprovedAt = r[9].toString();
    d.LastTransfer = r[10].toString();
    d.LastAddress = r[11].toString();
    d.LastPosition = r[12].toString();
    d.LastSeen = r[13].toString();
    return d;
}

// The configuration number handed to a device: unique, numeric (the device
// names its stored configuration file after it).
QString configurationOf(qint64 mdevice) {
    // Device 7 gets "1007". FindDeviceIn tries this number before the plain Id, so the key "1007"
    // means device 7 even when a device with Id 1007 exists.
    return QString::number(1000 + mdevice);
}

// A version fingerprint of a queue row. Value5 of file rows (DType 50..99) is the
// device's upload bookkeeping and does not make a new version.
QString rowHash(const TExportRowData& r) {
    // Each field ends with the byte 1f and a null is written as 1e, so "ab","c" and "a","bc" give
    // different fingerprints, and so do null and an empty text. Id and Created are left out
    // because they form the row's identity and are compared beside the hash. Changing the fields
    // or their order makes each stored row look like a new version at its next upload.
    QByteArray text;
    auto add = [&text](const QVariant& v) {
        text += v.isNull() ? QByteArray("\x1e") : v.toString().toUtf8();
        text += '\x1f';
    };
    add(r.MOrder);
    add(r.DType);
    add(r.Offset1);
    add(r.Offset2);
    const bool fileRow = r.DType >= 50 && r.DType <= 99;
    for (int i = 0; i < 5; ++i)
        add(fileRow && i == 4 ? QVariant() : r.Value[i]);
    add(r.Status);
    add(r.Employee);
    add(r.Device);
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

// Turns the device's day-first date text into the form Now() uses. Empty input becomes NULL rather
// than an empty text, and text that fits none of the patterns passes through unchanged, so the
// column can hold other forms as well.
QVariant germanToSqlDateTime(const QVariant& v) {
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return QVariant();
    // A pattern has to match the whole text. A value with minutes but no seconds fails the first
    // pattern, fits the second and is written with seconds 00; a bare date fits the third and gets
    // the time 00:00:00.
    for (const char* fmt : {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy"}) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    return s; // keep what the device sent
}

// A file name safe to store: the base name of the device's path (either separator).
QString safeBaseName(const QString& devicePath) {
    // Both separators are looked for because the path follows the device's conventions, not those
    // of this machine. For example "C:\pics\My photo.jpg" becomes "My_photo.jpg".
    QString base = devicePath;
    const int cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    // Replacing characters comes before stripping leading dots, so names like ".." end up empty
    // and are stored as "file". The cut to 100 characters comes last and may take the extension of
    // a very long name with it.
    static const QRegularExpression bad(QStringLiteral("[^A-Za-z0-9._-]"));
    base.replace(bad, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("file");
    return base.left(100);
}

// A row's identity on its device: its Id and creation time (NULL apart from '').
QString versionKey(qint64 id, const QVariant& created) {
    // Row 7 gives "7||" for an empty creation time and a key with the byte 1e between the bars for
    // NULL. The closing bar lets ReceiveExport append the hash directly to get a key for one
    // version.
    return QString::number(id) + (created.isNull() ? QStringLiteral("|\x1e|") : QLatin1Char('|') + created.toString() + QLatin1Char('|'));
}

// Fourteen values in the order shared by the INSERT statements and by rowFrom. r.Device is the
// number inside the row and goes to the DeviceNo column; the Device column is filled separately by
// the callers with the portal's own device Id. RequestFile removes a value by its index, so a
// change of order must be carried over there.
QVector<QVariant> rowParams(const TExportRowData& r) {
    return {r.Id,       r.MOrder,   r.DType,    r.Offset1, r.Offset2,  r.Value[0], r.Value[1],
            r.Value[2], r.Value[3], r.Value[4], r.Status,  r.Employee, r.Device,   r.Created};
}

// The counterpart of rowParams: needs fourteen columns starting at first, in the same order. A
// query that has no Value5 must select NULL in its place, or the fields after it shift by one.
TExportRowData rowFrom(const TPortalSqlite::Row& q, int first) {
    TExportRowData r;
    r.Id = q[first].toLongLong();
    r.MOrder = q[first + 1].toLongLong();
    r.DType = q[first + 2].toInt();
    r.Offset1 = q[first + 3].toLongLong();
    r.Offset2 = q[first + 4].toLongLong();
    for (int i = 0; i < 5; ++i)
        r.Value[i] = q[first + 5 + i];
    r.Status = q[first + 10];
    r.Employee = q[first + 11];
    r.Device = q[first + 12];
    r.Created = q[first + 13];
    return r;
}

} // namespace

// Local time with fixed width, from year down to second, so that comparing two such texts compares
// the times. NextGeoJob relies on this when it looks for jobs handed out too long ago.
QString TPortalState::Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Passes an empty database name, which selects the SQLite file inside dataDir.
bool TPortalState::Open(const QString& dataDir, QString* error) {
    return Open(dataDir, QString(), error);
}

// An empty database means SQLite, a PostgreSQL URL means that server, and anything else is
// refused. The folders come first because the SQLite file lies in one of them. On false the state
// is only partly set up and must not be used.
bool TPortalState::Open(const QString& dataDir, const QString& database, QString* error) {
    std::lock_guard guard(Mutex);
    Dir = QDir(dataDir).absolutePath();
    // The empty entry stands for the data folder itself. mkpath also succeeds for a folder that
    // exists, so a restart passes through here unchanged.
    for (const char* sub : {"", "exports", "files", "imports", "tmp"})
        if (!QDir().mkpath(QDir(Dir).filePath(QString::fromLatin1(sub)))) {
            if (error)
                *error = QStringLiteral("cannot create folder %1").arg(QDir(Dir).filePath(QString::fromLatin1(sub)));
            return false;
        }
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    // Every connection opens the same way: the writer, the report connection
    // and the readers of the pool.
    TPortalDbPool::TOpen open;
    if (TPortalPostgres::IsUrl(database)) {
        // Captures the URL by value because the pool keeps this function beyond the end of Open.
        // These connections may write as well: with PostgreSQL, Writer takes its connections from
        // the same pool.
        open = [database]() -> std::unique_ptr<TPortalDb> {
            auto db = std::make_unique<TPortalPostgres>();
            if (!db->Open(database))
                return nullptr;
            return db;
        };
        // Opened directly instead of through the opener, which reports a failure only as a null
        // pointer and would lose the error text.
        auto writer = std::make_unique<TPortalPostgres>();
        if (!writer->Open(database))
            return fail(writer->Error());
        Sql = std::move(writer);
    } else if (database.isEmpty()) {
        const QString file = QDir(Dir).filePath(QStringLiteral("portal.sdb"));
        auto writer = std::make_unique<TPortalSqlite>();
        // In WAL mode readers go on working while a write is under way, which the reader pool
        // depends on. With synchronous=NORMAL a power failure can lose the last commits but does
        // not damage the file.
        if (!writer->Open(file) || !writer->ExecScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")))
            return fail(writer->Error());
        Sql = std::move(writer);
        // The pool's SQLite connections are set to query_only, so a write sent to one by mistake
        // fails instead of competing with the writer. Changes to the SQLite database all go
        // through Sql.
        open = [file]() -> std::unique_ptr<TPortalDb> {
            auto db = std::make_unique<TPortalSqlite>();
            if (!db->Open(file, false) || !db->ExecScript(QStringLiteral("PRAGMA query_only=ON;")))
                return nullptr;
            return db;
        };
    } else {
        return fail(QStringLiteral("unknown database %1 (postgresql://… or none for SQLite)").arg(database));
    }
    // The tables must exist before the pool and the report connection are put to use. The batcher
    // is then created for SQLite alone, and its presence is what Transaction uses to choose its
    // path.
    if (!CreateSchema())
        return fail(Sql->Error());
    // SQLite has one writer: the writes of concurrent requests are committed in groups.
    if (!Sql->Postgres())
        Batcher = std::make_unique<TWriteBatcher>(Mutex, *Sql);
    Readers.SetOpener(open);
    // Taken while Mutex is still held. Code that needs both locks has to take them in this order,
    // Mutex first, or two threads can block each other.
    std::lock_guard report(ReportMutex);
    ReportSql = open();
    if (!ReportSql)
        return fail(QStringLiteral("cannot open a second connection to the state database"));
    return true;
}

bool TPortalState::CreateSchema() {
    // The advisory lock lasts until the transaction ends, so it has to be taken after Begin and
    // holds until the COMMIT. The index is mandatory here: this ExportRow table has no unique
    // constraint of its own, and ON CONFLICT DO NOTHING needs one to recognise a repeated row.
    if (Sql->Postgres()) {
        // Several processes may start at once: one creates, the others wait.
        return Sql->Begin() && Sql->Exec(QStringLiteral("SELECT pg_advisory_xact_lock(4711)")) &&
               Sql->ExecScript(QString::fromLatin1(kPostgresSchema)) &&
               Sql->ExecScript(QString::fromLatin1(kRowVersionIndex)) && Sql->Exec(QStringLiteral("COMMIT"));
    }
    if (!Sql->ExecScript(QString::fromLatin1(kSchema)))
        return false;
    // The result is ignored on purpose: a database that holds repeats cannot get this index and is
    // still opened. The table's own unique constraint then goes on catching repeats that have a
    // creation time.
    Sql->ExecScript(QString::fromLatin1(kRowVersionIndex));
    // A portal database from before the accuracy column gets it.
    bool hasAccuracy = false;
    // Field 1 of a table_info row is the column name. SQLite has no ADD COLUMN IF NOT EXISTS, so
    // the column is looked for first; adding it twice would be an error and make Open fail.
    for (const auto& r : Sql->Query(QStringLiteral("PRAGMA table_info(Device)")))
        hasAccuracy = hasAccuracy || r.value(1).toString() == QLatin1String("LastPositionAccuracy");
    return hasAccuracy || Sql->Exec(QStringLiteral("ALTER TABLE Device ADD COLUMN LastPositionAccuracy TEXT"));
}

// Returns a path and creates nothing. The counter separates two calls within the same millisecond,
// the process id and the instance number separate states that share the folder. The suffix is
// appended as it stands, so it has to bring its own dot.
QString TPortalState::TempFile(const QString& suffix) {
    // Unique among all processes and states sharing the folder: the process id
    // and a random number of this state.
    return QDir(Dir).filePath(QStringLiteral("tmp/%1-%2-%3-%4%5")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(Instance, 8, 16, QLatin1Char('0'))
                                  .arg(QDateTime::currentMSecsSinceEpoch())
                                  .arg(++TempCounter)
                                  .arg(suffix));
}

// ---------------------------------------------------------------- devices

std::optional<TPortalDevice> TPortalState::FindDeviceLocked(const QString& key) {
    // Takes no lock itself but works on the shared writer connection, so the caller must already
    // hold Mutex.
    return FindDeviceIn(*Sql, key);
}

// With PostgreSQL a pooled connection is used if one is to be had; otherwise, and with SQLite in
// any case, the lease covers Mutex and the shared connection. Keep such a lease short, and do not
// call this while holding Mutex.
TPortalState::TDbLease TPortalState::Writer() {
    // PostgreSQL takes writes from many connections at once; SQLite has one writer.
    if (Sql->Postgres())
        if (auto pooled = Readers.Take())
            return TDbLease(std::move(pooled));
    return TDbLease(Mutex, *Sql);
}

// Runs work between begin and commit; work returns false to have its changes undone and must not
// commit or roll back itself. With SQLite it may be grouped with the writes of other requests. The
// functions passed in below that report through captured variables reset them at their start, so
// that a repeated run does not count twice.
bool TPortalState::Transaction(const TWriteBatcher::TWork& work, QString* error) {
    if (Batcher)
        return Batcher->Run(work, error);
    auto db = Writer();
    // The error text is read before the ROLLBACK, because a further statement on the same
    // connection may replace it.
    if (!db->Begin() || !work(*db)) {
        if (error)
            *error = db->Error();
        db->Exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    // A commit can fail too. The rollback then ends the transaction, so that the connection does
    // not go back to the pool with one still open.
    if (!db->Exec(QStringLiteral("COMMIT"))) {
        if (error)
            *error = db->Error();
        db->Exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    return true;
}

// Prefers a pooled connection and falls back to the writer under Mutex. A pooled one sees
// committed data only, and with SQLite it refuses writes, so code that changes something has to
// use Writer or Transaction.
TPortalState::TDbLease TPortalState::Reader() {
    if (auto pooled = Readers.Take())
        return TDbLease(std::move(pooled));
    return TDbLease(Mutex, *Sql);
}

// Takes the connection as an argument so that callers already holding a lease can look up a device
// on it without asking for a second one. An empty key finds nothing; without that check it could
// match a device stored with an empty value.
std::optional<TPortalDevice> TPortalState::FindDeviceIn(TPortalDb& db, const QString& key) {
    const QString k = key.trimmed();
    if (k.isEmpty())
        return std::nullopt;
    // The configuration number first, then the GUID, then the device number:
    // each an indexed look-up (every request of a device makes one).
    const QString columns = QString::fromLatin1(kDeviceColumns);
    auto rows = db.Query(QStringLiteral("SELECT %1 FROM Device WHERE Configuration=?1").arg(columns), {k});
    // Enrol stores GUIDs in upper case, so the key is raised to match and the look-up does not
    // depend on how the caller wrote it.
    if (rows.isEmpty())
        rows = db.Query(QStringLiteral("SELECT %1 FROM Device WHERE Guid=?1").arg(columns), {k.toUpper()});
    // Only the plain spelling of a number counts as a device number. "007" parses to 7, but 7 is
    // written back as "7", which differs, so the key finds nothing.
    bool number = false;
    const qint64 id = k.toLongLong(&number);
    if (rows.isEmpty() && number && QString::number(id) == k)
        rows = db.Query(QStringLiteral("SELECT %1 FROM Device WHERE Id=?1").arg(columns), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return deviceFromRow(rows.first());
}

std::optional<TPortalDevice> TPortalState::FindDevice(const QString& key) {
    // Read on a connection of the pool: look-ups never wait for the writer.
    auto db = Reader();
    return FindDeviceIn(*db, key);
}

std::optional<TPortalDevice> TPortalState::Enrol(const QString& guid, const QString& registrationName,
                                                 const QString& iniFile, int tenant, bool approve) {
    // Inserts a new device or refreshes a known one, then approves it if asked, and reads the row
    // back so that the caller gets the final values, Configuration included. The tenant is used
    // for a new device only; a known device keeps the one it has.
    auto db = Writer();
    const QString g = guid.trimmed().toUpper();
    if (g.isEmpty())
        return std::nullopt;
    // "Name (Company)" as the registration screen sends it.
    QString name = registrationName.trimmed(), company;
    // The first group is greedy, so the last bracket pair is the company: "Van 3 (North) (Main)"
    // gives the name "Van 3 (North)" and the company "Main". Without brackets the whole text is
    // the name and the company stays empty. RegistrationName keeps the text as it was sent.
    static const QRegularExpression re(QStringLiteral("^(.*)\\s\\((.*)\\)$"));
    const auto m = re.match(name);
    if (m.hasMatch()) {
        name = m.captured(1).trimmed();
        company = m.captured(2).trimmed();
    }
    const QString now = Now();
    // FindDeviceIn also matches configuration and device numbers. Without the comparison, a GUID
    // text such as "1007" could find device 7 and overwrite its name. An empty registration name
    // leaves the stored details as they are.
    if (auto existing = FindDeviceIn(*db, g); existing && existing->Guid == g) {
        if (!registrationName.isEmpty())
            db->Exec(QStringLiteral("UPDATE Device SET Name=?1, Company=?2, RegistrationName=?3, IniFile=?4, "
                                    "LastSeen=?5 WHERE Id=?6"),
                     {name, company, registrationName, iniFile, now, existing->MDevice});
    } else {
        // Another process may enrol the same device at the same moment: the
        // GUID is unique, the first insert wins and both then read that row.
        bool ok = false;
        const auto inserted = db->Query(QStringLiteral("INSERT INTO Device(Guid,Name,Company,RegistrationName,IniFile,"
                                                        "Tenant,Registered,LastSeen) VALUES(?1,?2,?3,?4,?5,?6,?7,?7) "
                                                        "ON CONFLICT DO NOTHING RETURNING Id"),
                                         {g, name, company, registrationName, iniFile, tenant, now}, &ok);
        // An empty result with ok set means that the GUID exists already, which is no failure;
        // only a failed statement ends the enrolment here.
        if (!ok)
            return std::nullopt;
        if (!inserted.isEmpty()) {
            // The configuration number is derived from the Id, which is known only after the
            // insert, so it takes a second statement. Whoever won the insert sets it.
            const qint64 id = inserted.first().first().toLongLong();
            db->Exec(QStringLiteral("UPDATE Device SET Configuration=?1 WHERE Id=?2"), {configurationOf(id), id});
        }
    }
    // The condition Approved=0 keeps the time of the first approval when an approved device enrols
    // again.
    if (approve)
        db->Exec(QStringLiteral("UPDATE Device SET Approved=1, ApprovedAt=?1 WHERE Guid=?2 AND Approved=0"), {now, g});
    return FindDeviceIn(*db, g);
}

// The key may be a configuration number, a GUID or a device number, as in FindDeviceIn. Approving
// an approved device again is allowed and renews ApprovedAt.
bool TPortalState::Approve(const QString& key, int tenant, QString* error) {
    auto db = Writer();
    const auto d = FindDeviceIn(*db, key);
    if (!d) {
        if (error)
            *error = QStringLiteral("no device %1").arg(key);
        return false;
    }
    // A tenant of 0 or less means no choice and keeps the device's present one.
    const bool ok = db->Exec(QStringLiteral("UPDATE Device SET Approved=1, ApprovedAt=?1, Tenant=?2 WHERE Id=?3"),
                             {Now(), tenant > 0 ? tenant : d->Tenant, d->MDevice});
    if (!ok && error)
        *error = db->Error();
    return ok;
}

QVector<TPortalDevice> TPortalState::Devices() {
    auto db = Writer();
    QVector<TPortalDevice> out;
    for (const auto& r :
         db->Query(QStringLiteral("SELECT %1 FROM Device ORDER BY Id").arg(QString::fromLatin1(kDeviceColumns))))
        out.append(deviceFromRow(r));
    return out;
}

void TPortalState::TouchDevice(qint64 mdevice, const QString& address) {
    // A device that asks every few seconds is noted every few seconds, not at
    // every request (each note is a write).
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        // Held only for the look at the map, not during the database write, so that devices do not
        // wait for each other's writes here. The map lives in memory; after a restart the first
        // request of each device is written again.
        std::lock_guard touched(TouchMutex);
        const auto it = Touched.constFind(mdevice);
        // A changed address is written at once, even within the interval.
        if (it != Touched.cend() && it->second == address && now - it->first < kTouchIntervalMs)
            return;
        // Noted before the write, so that parallel requests of the same device do not all write.
        // If the write fails, the next try comes after the interval or with a new address.
        Touched.insert(mdevice, {now, address});
    }
    const QString seen = Now();
    Transaction(
        [&](TPortalDb& db) {
            return db.Exec(QStringLiteral("UPDATE Device SET LastSeen=?1, LastAddress=?2 WHERE Id=?3"),
                           {seen, address, mdevice});
        },
        nullptr);
}

// ---------------------------------------------------------------- uploads

TExportReceipt TPortalState::ReceiveExport(const TPortalDevice& device, const QString& compressedFile,
                                           const QString& remoteAddress) {
    // The path of an upload: inflate and read it, checksum it, keep the received file, fingerprint
    // the rows, look up what is stored already, then write the rest in one transaction. The early
    // returns leave Error set and Ok unset, before anything was written to the database.
    TExportReceipt out;
    QVector<TExportRowData> rows;
    QMap<int, QString> sys;
    QString sha;
    // Size and checksum are taken before the file is stored, because storing may move it away. The
    // caller cannot count on finding compressedFile afterwards.
    const qint64 compressedSize = QFileInfo(compressedFile).size();
    {
        // Read without the lock: the upload may be slow or hostile.
        TScratchFile tmp(TempFile(QStringLiteral(".sdb")));
        if (!InflateFileToFile(compressedFile, tmp.path(), Limits.MaxInflatedBytes, &out.Error) ||
            !ReadUploadedExport(tmp.path(), Limits, Limits.MaxRows, rows, &sys, nullptr, &out.Error))
            return out;
        // The reader is given the same limit, but the count is checked again so that an upload
        // with too many rows is refused as a whole and not stored in part.
        if (rows.size() > Limits.MaxRows) {
            out.Error = QStringLiteral("the upload holds more than %1 rows").arg(Limits.MaxRows);
            return out;
        }
    }
    {
        QFile f(compressedFile);
        // The checksum covers the compressed file as received, not its contents. The same rows
        // packed differently count as another file here; their rows are still recognised by their
        // own hashes further down.
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f)) {
            out.Error = QStringLiteral("cannot read the upload");
            return out;
        }
        sha = QString::fromLatin1(hash.result().toHex());
    }
    // What does not need the lock happens before it: the received file is kept
    // (an identical earlier upload shares its stored copy), the row versions are
    // fingerprinted.
    QString stored;
    // Without a pooled connection this look-up is skipped, and the upload simply gets a copy of
    // its own.
    if (auto reader = Readers.Take())
        stored = reader->Scalar(QStringLiteral("SELECT StoredFile FROM Export WHERE Device=?1 AND Sha256=?2 LIMIT 1"),
                                {device.MDevice, sha})
                     .toString();
    // The file is checked as well as the database row, since a recorded copy may have been removed
    // from the folder. The stored path is relative to the data folder, so the folder can be moved
    // as a whole.
    if (stored.isEmpty() || !QFile::exists(QDir(Dir).filePath(stored))) {
        const QString rel = QStringLiteral("exports/%1/%2-%3.sdb.z")
                                .arg(device.MDevice)
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")))
                                .arg(sha.left(8));
        QDir().mkpath(QFileInfo(QDir(Dir).filePath(rel)).absolutePath());
        // Moved into place in one step, replacing a file of the same name: that
        // can only be the same upload arriving at the same moment (the name holds
        // its checksum), also at another process.
        const QByteArray target = QFile::encodeName(QDir(Dir).filePath(rel));
        // rename replaces its target in one step but works only within one file system, so it
        // fails when the upload lies on another one.
        bool placed = ::rename(QFile::encodeName(compressedFile).constData(), target.constData()) == 0;
        if (!placed) {
            // The fallback copies into the tmp folder first and renames from there, so that a
            // half-written copy never appears under the final name. After a successful rename
            // nothing is left under the temporary name, and the remove below matters only after a
            // failure.
            const QString copy = TempFile(QStringLiteral(".sdb.z"));
            placed = QFile::copy(compressedFile, copy) &&
                     ::rename(QFile::encodeName(copy).constData(), target.constData()) == 0;
            QFile::remove(copy);
        }
        if (!placed) {
            out.Error = QStringLiteral("cannot store the export");
            return out;
        }
        stored = rel;
    }
    QStringList hashes;
    hashes.reserve(rows.size());
    qint64 minId = 0, maxId = 0;
    // hashes[i] belongs to rows[i]; the write below relies on that. The first row sets both
    // limits, since starting from 0 would widen the range: the ids 57, 41, 60 give 57 to 57, then
    // 41 to 57, then 41 to 60.
    for (const auto& r : rows) {
        hashes << rowHash(r);
        minId = hashes.size() == 1 ? r.Id : std::min(minId, r.Id);
        maxId = hashes.size() == 1 ? r.Id : std::max(maxId, r.Id);
    }
    // The versions of these rows stored before (a queue is sent again and again):
    // looked up without the lock, so that only what is new is written under it.
    // (The unique index still decides when another upload gets there first.)
    QSet<QString> seen, storedVersions;
    if (!rows.isEmpty())
        if (auto reader = Readers.Take())
            for (const auto& q : reader->Query(QStringLiteral("SELECT RowId,Created,Hash FROM ExportRow WHERE "
                                                              "Device=?1 AND RowId BETWEEN ?2 AND ?3"),
                                               {device.MDevice, minId, maxId})) {
                // Two sets answer two questions: seen tells whether the row is known in any
                // version, storedVersions whether exactly this content is stored. The range query
                // may also return ids that are not in the upload, which does no harm.
                const QString key = versionKey(q[0].toLongLong(), q[1]);
                seen.insert(key);
                storedVersions.insert(key + q[2].toString());
            }
    const QString now = Now();

    // The rows go in as one transaction (in SQLite together with other writes).
    const auto write = [&](TPortalDb& db) {
        // The count and the set of known rows start anew on each run, so that a second run of this
        // function gives the same result as the first.
        out.NewRows = 0;
        QSet<QString> seenHere = seen;
        bool ok = false;
        // The Export row comes first because the rows below refer to its Id. Its NewRows is filled
        // in at the end, when the number is known.
        const auto exportRow = db.Query(QStringLiteral("INSERT INTO Export(Device,Received,StoredFile,Size,Sha256,Rows,"
                                                        "ExportTime,ServerTime,DeviceAddress,RemoteAddress) "
                                                        "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10) RETURNING Id"),
                           {device.MDevice, now, stored, compressedSize, sha, static_cast<int>(rows.size()),
                            sys.value(100), sys.value(111), sys.value(112), remoteAddress},
                           &ok);
        ok = ok && !exportRow.isEmpty();
        out.ExportId = ok ? exportRow.first().first().toLongLong() : 0;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const TExportRowData& r = rows[i];
            if (!ok)
                break;
            const QString rowKey = versionKey(r.Id, r.Created);
            if (storedVersions.contains(rowKey + hashes[i]))
                continue; // this very version is stored: nothing to write
            // Asked before the row is added to the set. If row 12 comes twice in one upload with
            // the same creation time but different statuses, both versions are stored and count as
            // new, but only the first one reaches ApplyOrderRow.
            const bool known = seenHere.contains(rowKey);
            seenHere.insert(rowKey);
            QVector<QVariant> p = {device.MDevice, out.ExportId};
            p += rowParams(r);
            p << hashes[i] << now;
            ok =
                db.Exec(QStringLiteral("INSERT INTO ExportRow(Device,Export,RowId,MOrder,DType,Offset1,Offset2,"
                                        "Value1,Value2,Value3,Value4,Value5,Status,Employee,DeviceNo,Created,Hash,Received)"
                                        " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18) ON CONFLICT DO NOTHING"),
                         p);
            // No change means that another upload stored this version after the look-up above. It
            // is then neither counted nor applied to the order a second time.
            if (ok && db.Changes() > 0) {
                ++out.NewRows;
                if (!known) // a row seen for the first time changes the portal's order
                    ApplyOrderRow(db, r, device.MDevice);
            }
        }
        out.Rows = static_cast<int>(rows.size());
        // A number missing from the upload is passed as NULL, and COALESCE then keeps the last
        // known value. The accuracy follows the position: without a new position the old pair
        // stays, with a new one the accuracy is replaced too, so that an old accuracy never stands
        // beside a new position. DeviceInfo is overwritten each time.
        if (ok)
            ok = db.Exec(QStringLiteral("UPDATE Export SET NewRows=?1 WHERE Id=?2"), {out.NewRows, out.ExportId}) &&
                 db.Exec(QStringLiteral("UPDATE Device SET LastTransfer=?1, LastSeen=?1, LastAddress=?2, "
                                         "LastPosition=COALESCE(?3,LastPosition), "
                                         "LastPositionTime=COALESCE(?4,LastPositionTime), "
                                         "LastPositionAddress=COALESCE(?5,LastPositionAddress), "
                                         "ProgramVersion=COALESCE(?6,ProgramVersion), DeviceInfo=?7, "
                                         "LastPositionAccuracy=CASE WHEN ?3 IS NULL THEN LastPositionAccuracy ELSE ?9 END "
                                         "WHERE Id=?8"),
                          {now, remoteAddress, sys.contains(114) ? QVariant(sys.value(114)) : QVariant(),
                           sys.contains(113) ? QVariant(sys.value(113)) : QVariant(),
                           sys.contains(118) ? QVariant(sys.value(118)) : QVariant(),
                           sys.contains(115) ? QVariant(sys.value(115)) : QVariant(),
                           QStringList({sys.value(120), sys.value(121), sys.value(122)}).join(QStringLiteral(" | ")),
                           device.MDevice, sys.value(116)});
        return ok;
    };
    out.Ok = Transaction(write, &out.Error);
    return out;
}

// Carries one uploaded row into the order's state, on the caller's connection and so inside its
// transaction. Types 1, 3 and 4 set one column each, from Value1; rows of other types or without a
// positive order number change nothing here.
void TPortalState::ApplyOrderRow(TPortalDb& db, const TExportRowData& r, qint64 mdevice) {
    if (r.MOrder <= 0 || (r.DType != 1 && r.DType != 3 && r.DType != 4))
        return;
    // A device reports only on the orders its imports held; a row about any
    // other order is kept in ExportRow but changes nothing.
    if (!db.Scalar(QStringLiteral("SELECT 1 FROM HandedOrder WHERE Device=?1 AND MOrder=?2"), {mdevice, r.MOrder})
             .isValid())
        return;
    // Creating the row and updating it are separate steps, so that the update touches a single
    // value column and leaves the others, such as coordinates from geocoding, as they are.
    db.Exec(QStringLiteral("INSERT INTO OrderState(MOrder) VALUES(?1) ON CONFLICT DO NOTHING"), {r.MOrder});
    // A column name cannot be bound as a parameter, so it is put into the statement text. It comes
    // from these three constants, never from the upload.
    const QString column = r.DType == 1   ? QStringLiteral("Status1")
                           : r.DType == 3 ? QStringLiteral("FinishTime")
                                          : QStringLiteral("PlTime");
    // Type 1 is stored as sent; the other two hold times and are converted first.
    const QVariant value = r.DType == 1 ? r.Value[0] : germanToSqlDateTime(r.Value[0]);
    db.Exec(QStringLiteral("UPDATE OrderState SET %1=?1, Device=?2, Updated=?3 WHERE MOrder=?4").arg(column),
             {value, mdevice, Now(), r.MOrder});
}

TFileReceipt TPortalState::ReceiveFile(const TPortalDevice& device, const QString& databaseFile,
                                       const QString& blobKey) {
    // Takes an upload of exactly one row with its content. The content goes to disk first and the
    // database row decides afterwards whether that copy counts; a copy that does not count is
    // deleted again. The same content for the same row is recognised by device, row id and
    // checksum and is not stored twice.
    TFileReceipt out;
    QVector<TExportRowData> rows;
    QVector<QByteArray> blobs;
    // Read without the lock: the upload may be slow or hostile.
    if (!ReadUploadedExport(databaseFile, Limits, 1, rows, nullptr, &blobs, &out.Error))
        return out;
    if (rows.size() != 1) {
        out.Error = rows.isEmpty() ? QStringLiteral("a file upload holds exactly one row (got none)")
                                   : QStringLiteral("a file upload holds exactly one row (got more)");
        return out;
    }
    out.Row = rows.first();
    // Relies on the reader having filled blobs along with rows, one content for the one row.
    const QByteArray& content = blobs.first();
    out.Size = content.size();
    out.Sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    const QString now = Now();

    // Besides answering, this fills FileId and StoredFile of the receipt. It serves twice: before
    // the file is written and again inside the transaction when another upload was faster.
    const auto findExisting = [&](TPortalDb& db) {
        const auto existing = db.Query(
            QStringLiteral("SELECT Id,StoredFile FROM ReceivedFile WHERE Device=?1 AND RowId=?2 AND Sha256=?3 LIMIT 1"),
            {device.MDevice, out.Row.Id, out.Sha256});
        if (existing.isEmpty())
            return false;
        out.FileId = existing.first()[0].toLongLong();
        out.StoredFile = existing.first()[1].toString();
        return true;
    };
    bool known = false;
    {
        // The block gives the connection back before the disk work and before Transaction, which
        // may need Mutex itself.
        auto reader = Reader();
        known = findExisting(*reader);
    }
    // A new file is written before the lock; its row then decides whether it counts.
    QString target, relFinal;
    if (!known) {
        // Order 880, row 12 of device 7 gives "files/7/880/12-photo.jpg". The device's own path
        // contributes only its cleaned base name.
        const QString rel = QStringLiteral("files/%1/%2/%3-%4")
                                .arg(device.MDevice)
                                .arg(out.Row.MOrder)
                                .arg(out.Row.Id)
                                .arg(safeBaseName(out.Row.Value[0].toString()));
        QDir().mkpath(QFileInfo(QDir(Dir).filePath(rel)).absolutePath());
        // Never overwrite an earlier version, also not one another process is
        // writing: the name is taken by creating the file.
        relFinal = rel;
        QFile f(QDir(Dir).filePath(rel));
        // NewOnly makes open fail when the name exists. A second version of "12-photo.jpg" becomes
        // "12-photo.jpg.2", the next one ".3". A missing folder would make each attempt fail, so
        // it ends the loop at once instead of after 10000 tries.
        for (int n = 2; !f.open(QIODevice::WriteOnly | QIODevice::NewOnly); ++n) {
            if (n > 10000 || !QFileInfo(QDir(Dir).filePath(rel)).absoluteDir().exists()) {
                out.Error = QStringLiteral("cannot store the file");
                return out;
            }
            relFinal = rel + QStringLiteral(".%1").arg(n);
            f.setFileName(QDir(Dir).filePath(relFinal));
        }
        target = f.fileName();
        // A short write or a failed flush, for example on a full disk, removes the partial file,
        // so that no database row can come to name it.
        if (f.write(content) != content.size() || !f.flush()) {
            f.close();
            QFile::remove(target);
            out.Error = QStringLiteral("cannot store the file");
            return out;
        }
        f.close();
    }
    bool lostRace = false;
    const auto write = [&](TPortalDb& db) {
        // Set again on each run, since the outcome of an earlier run must not decide whether the
        // file is deleted below.
        lostRace = false;
        out.New = false;
        // A file that is known already skips the insert but still goes on to close the open
        // requests for it.
        if (!known) {
            QVector<QVariant> p = {device.MDevice, blobKey};
            p += rowParams(out.Row);
            p << relFinal << out.Size << out.Sha256 << now;
            bool ok = false;
            const auto inserted =
                db.Query(QStringLiteral("INSERT INTO ReceivedFile(Device,BlobKey,RowId,MOrder,DType,Offset1,Offset2,"
                                        "Value1,Value2,Value3,Value4,Value5,Status,Employee,DeviceNo,Created,StoredFile,"
                                        "Size,Sha256,Received) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,"
                                        "?15,?16,?17,?18,?19,?20) ON CONFLICT DO NOTHING RETURNING Id"),
                         p, &ok);
            if (!ok)
                return false;
            if (inserted.isEmpty()) {
                // The same file arrived meanwhile (at another process): that copy counts.
                lostRace = true;
                if (!findExisting(db))
                    return false;
            } else {
                out.FileId = inserted.first().first().toLongLong();
                out.StoredFile = relFinal;
                out.New = true;
            }
        }
        // Closes the open requests for this row in the same transaction, however many there are,
        // so that BlobListing stops asking the device for the file.
        return db.Exec(
            QStringLiteral("UPDATE FileRequest SET Fulfilled=?1 WHERE Device=?2 AND RowId=?3 AND Fulfilled IS NULL"),
            {now, device.MDevice, out.Row.Id});
    };
    if (!Transaction(write, &out.Error)) {
        // target is empty when no file was written in this call, so the copy of an earlier upload
        // is never removed here.
        if (!target.isEmpty())
            QFile::remove(target);
        out.New = false;
        return out;
    }
    // The receipt already names the copy of the upload that won, so this call's own file is no
    // longer needed. It is removed only after the commit.
    if (lostRace)
        QFile::remove(target);
    out.Ok = true;
    return out;
}

// Adds a request that BlobListing shows to the device until ReceiveFile marks it fulfilled.
// Repeated calls add further rows; the listing shows the newest one per row id.
bool TPortalState::RequestFile(const QString& deviceKey, qint64 rowId, QString* error) {
    auto db = Writer();
    const auto d = FindDeviceIn(*db, deviceKey);
    if (!d) {
        if (error)
            *error = QStringLiteral("no device %1").arg(deviceKey);
        return false;
    }
    // The row as the device last described it: from a received file or its queue.
    auto rows = db->Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
                                         "Status,Employee,DeviceNo,Created FROM ReceivedFile WHERE Device=?1 AND "
                                         "RowId=?2 ORDER BY Id DESC LIMIT 1"),
                          {d->MDevice, rowId});
    // The queue is searched only when no file of this row was received, and only among file rows
    // (types 50 to 99).
    if (rows.isEmpty())
        rows = db->Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
                                        "Status,Employee,DeviceNo,Created FROM ExportRow WHERE Device=?1 AND RowId=?2 "
                                        "AND DType BETWEEN 50 AND 99 ORDER BY Id DESC LIMIT 1"),
                         {d->MDevice, rowId});
    if (rows.isEmpty()) {
        if (error)
            *error = QStringLiteral("device %1 sent no file row %2").arg(d->MDevice).arg(rowId);
        return false;
    }
    const TExportRowData r = rowFrom(rows.first(), 0);
    QVector<QVariant> p = {d->MDevice};
    p += rowParams(r);
    // The device stands at index 0, so Id is at 1, Value1 at 6 and Value5 at 10. That leaves
    // fourteen values, and the time added next makes the fifteen the statement expects.
    p.removeAt(10); // Value5 is not part of a request
    p << Now();
    const bool ok = db->Exec(QStringLiteral("INSERT INTO FileRequest(Device,RowId,MOrder,DType,Offset1,Offset2,Value1,"
                                            "Value2,Value3,Value4,Status,Employee,DeviceNo,Created,Requested) "
                                            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)"),
                             p);
    if (!ok && error)
        *error = db->Error();
    return ok;
}

QVector<TBlobListing> TPortalState::BlobListing(qint64 mdevice) {
    // Lists the files the portal wants from the device with status "0", followed by those it has
    // with status "1". Each row id appears once.
    auto lease = Reader();
    TPortalDb& db = *lease;
    QVector<TBlobListing> out;
    QSet<qint64> requested;
    // The newest open request stands for its row id. The NULL in the column list holds the place
    // of Value5, so that rowFrom finds the later fields at their positions.
    for (const auto& q :
         db.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,"
                                 "Value4,NULL,Status,Employee,DeviceNo,Created FROM FileRequest WHERE Id IN (SELECT "
                                 "MAX(Id) FROM FileRequest WHERE Device=?1 AND Fulfilled IS NULL GROUP BY RowId) "
                                 "ORDER BY RowId"),
                  {mdevice})) {
        TBlobListing b;
        b.Row = rowFrom(q, 0);
        b.Status = QStringLiteral("0");
        requested.insert(b.Row.Id);
        out.append(b);
    }
    for (const auto& q : db.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,"
                                                  "Value4,NULL,Status,Employee,DeviceNo,Created FROM ReceivedFile "
                                                  "WHERE Id IN (SELECT MAX(Id) FROM ReceivedFile WHERE Device=?1 "
                                                  "GROUP BY RowId) ORDER BY RowId"),
                                   {mdevice})) {
        TBlobListing b;
        b.Row = rowFrom(q, 0);
        // A file that was received and then requested again is listed as requested only; listing
        // it as present too would contradict the request.
        if (requested.contains(b.Row.Id))
            continue;
        b.Status = QStringLiteral("1");
        out.append(b);
    }
    return out;
}

// Has to run for an order before the device reports on it: ApplyOrderRow ignores rows about orders
// that are not recorded here. Handing out an order again, or naming it twice in the list, keeps
// the first row and its time.
void TPortalState::RecordHandedOrders(qint64 mdevice, const QVector<qint64>& orders) {
    auto db = Writer();
    if (!db->Begin())
        return;
    const QString now = Now();
    for (qint64 order : orders)
        db->Exec(QStringLiteral("INSERT INTO HandedOrder(Device,MOrder,First) VALUES(?1,?2,?3) ON CONFLICT DO NOTHING"),
                 {mdevice, order, now});
    db->Exec(QStringLiteral("COMMIT"));
}

// Gives the state of all orders, keyed by order number. The values stay variants, so that a column
// never set (NULL) can still be told from an empty one. The column order must match the field
// order of TOrderState.
QMap<qint64, TOrderState> TPortalState::OrderStates() {
    auto lease = Reader();
    TPortalDb& db = *lease;
    QMap<qint64, TOrderState> out;
    for (const auto& q :
         db.Query(QStringLiteral("SELECT MOrder,Status1,FinishTime,PlTime,Lat,Lon,LonLatQuality FROM OrderState")))
        out.insert(q[0].toLongLong(), TOrderState{q[1], q[2], q[3], q[4], q[5], q[6]});
    return out;
}

// ---------------------------------------------------------------- geocoding

qint64 TPortalState::AddGeoJob(const TGeoJob& j) {
    auto db = Writer();
    // The job starts with State 0 by the column's default and so is open at once for NextGeoJob. A
    // failed insert gives no Id, which is returned as 0.
    const QVariant id = db->Scalar(QStringLiteral("INSERT INTO GeoJob(Tenant,RecordId,Country,ZipCode,Town,Town2,"
                                                  "Street,HNr,TableFlag,Created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,"
                                                  "?10) RETURNING Id"),
                                   {j.Tenant, j.RecordId, j.Country, j.ZipCode, j.Town, j.Town2, j.Street, j.HNr,
                                    j.TableFlag, Now()});
    return id.isValid() ? id.toLongLong() : 0;
}

std::optional<TGeoJob> TPortalState::NextGeoJob(int tenant) {
    // Each job goes to one device: an open one, or one handed out so long ago
    // that its device will not answer any more. Claimed in one statement; in
    // PostgreSQL, jobs another process is claiming right now are skipped.
    const QString retryBefore =
        QDateTime::currentDateTime().addSecs(-kGeoJobRetrySeconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QString now = Now();
    // Declared outside the function so that the claimed job is at hand after the commit.
    QVector<TPortalDb::Row> rows;
    // Ordering by State puts open jobs ahead of those waiting for a retry: with job 5 handed out
    // long ago and job 9 open, 9 goes out first and 5 next. Setting HandedOut anew starts the
    // waiting time of a retried job from the beginning. Finding no job is a success with an empty
    // result.
    const auto claim = [&](TPortalDb& db) {
        bool ok = false;
        rows = db.Query(
            QStringLiteral("UPDATE GeoJob SET State=1, HandedOut=?1 WHERE Id=(SELECT Id FROM GeoJob WHERE Tenant=?2 "
                           "AND (State=0 OR (State=1 AND HandedOut<?3)) ORDER BY State, Id LIMIT 1%1) "
                           "RETURNING Id,Tenant,RecordId,Country,ZipCode,Town,Town2,Street,HNr,TableFlag")
                .arg(db.Postgres() ? QStringLiteral(" FOR UPDATE SKIP LOCKED") : QString()),
            {now, tenant, retryBefore}, &ok);
        return ok;
    };
    // The rows count only if the commit succeeded; otherwise the claim was undone and the job may
    // go to another device.
    if (!Transaction(claim, nullptr) || rows.isEmpty())
        return std::nullopt;
    const auto& q = rows.first();
    return TGeoJob{q[0].toLongLong(), q[1].toInt(),    q[2].toString(), q[3].toString(), q[4].toString(),
                   q[5].toString(),   q[6].toString(), q[7].toString(), q[8].toString(), q[9].toString()};
}

bool TPortalState::TenantHasApprovedDevice(int tenant) {
    auto db = Reader();
    return db->Scalar(QStringLiteral("SELECT 1 FROM Device WHERE Tenant=?1 AND Approved=1 LIMIT 1"), {tenant}).isValid();
}

bool TPortalState::ReceiveGeoResult(int tenant, const QString& recordId, const QString& tableFlag, const QString& lat,
                                    const QString& lon, const QString& quality, const QString& remoteAddress,
                                    bool* applied) {
    // Stores one geocoding answer, closes the job it belongs to and, for an order address, passes
    // the coordinates to the order. All of this is one transaction, so a failure leaves the job as
    // it was.
    const QString now = Now();
    bool isOrder = false;
    // A record id need not be a number; one that is not is still stored as a result but cannot
    // reach an order.
    const qint64 order = recordId.toLongLong(&isOrder);
    bool changed = false;
    const auto write = [&](TPortalDb& db) {
        changed = false;
        // A job that is handed out comes before any other, then the newest: with job 8 handed out
        // and job 11 open, the answer belongs to 8. A job stored without a table flag matches an
        // empty one.
        const QVariant job = db.Scalar(QStringLiteral("SELECT Id FROM GeoJob WHERE Tenant=?1 AND RecordId=?2 AND "
                                                      "COALESCE(TableFlag,'')=?3 ORDER BY State=1 DESC, Id DESC LIMIT 1"),
                                       {tenant, recordId, tableFlag});
        // Answers are kept even when no job matches; Job is then NULL.
        if (!db.Exec(QStringLiteral("INSERT INTO GeoResult(Tenant,Job,RecordId,TableFlag,Lat,Lon,Quality,Received,"
                                    "RemoteAddress) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"),
                     {tenant, job, recordId, tableFlag, lat, lon, quality, now, remoteAddress}))
            return false;
        // State 2 takes the job out of NextGeoJob's selection for good.
        if (job.isValid() && !db.Exec(QStringLiteral("UPDATE GeoJob SET State=2 WHERE Id=?1"), {job}))
            return false;
        // Coordinates of an order address go into the order's next import, when the
        // portal asked this tenant to geocode that order.
        if (isOrder && job.isValid() && tableFlag.compare(QLatin1String("MOrder"), Qt::CaseInsensitive) == 0 &&
            quality != QLatin1String("0")) {
            // Reached only for a numeric record id with a matching job, the order flag and a
            // quality other than "0". As in ApplyOrderRow, the row is created if needed and then
            // only the columns concerned are updated.
            changed = true;
            return db.Exec(QStringLiteral("INSERT INTO OrderState(MOrder) VALUES(?1) ON CONFLICT DO NOTHING"),
                           {order}) &&
                   db.Exec(QStringLiteral("UPDATE OrderState SET Lat=?1, Lon=?2, LonLatQuality=?3, Updated=?4 "
                                          "WHERE MOrder=?5"),
                           {lat, lon, quality.toInt(), now, order});
        }
        return true;
    };
    const bool ok = Transaction(write, nullptr);
    // The pointer is optional. It reports true only when the order was changed and the change was
    // also committed.
    if (applied)
        *applied = ok && changed;
    return ok;
}
