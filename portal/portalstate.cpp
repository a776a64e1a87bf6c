#include "portal/portalstate.h"

#include "common/zlib.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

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

const char* const kDeviceColumns = "Id,Guid,Name,Company,Configuration,IniFile,Tenant,Approved,Registered,ApprovedAt,"
                                   "LastTransfer,LastAddress,LastPosition,LastSeen";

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
    return QString::number(1000 + mdevice);
}

// A version fingerprint of a queue row. Value5 of file rows (DType 50..99) is the
// device's upload bookkeeping and does not make a new version.
QString rowHash(const TExportRowData& r) {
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

QVariant germanToSqlDateTime(const QVariant& v) {
    const QString s = v.toString().trimmed();
    if (s.isEmpty())
        return QVariant();
    for (const char* fmt : {"dd.MM.yyyy hh:mm:ss", "dd.MM.yyyy hh:mm", "dd.MM.yyyy"}) {
        const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(fmt));
        if (dt.isValid())
            return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    return s; // keep what the device sent
}

// A file name safe to store: the base name of the device's path (either separator).
QString safeBaseName(const QString& devicePath) {
    QString base = devicePath;
    const int cut = std::max(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        base = base.mid(cut + 1);
    static const QRegularExpression bad(QStringLiteral("[^A-Za-z0-9._-]"));
    base.replace(bad, QStringLiteral("_"));
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("file");
    return base.left(100);
}

QVector<QVariant> rowParams(const TExportRowData& r) {
    return {r.Id,       r.MOrder,   r.DType,    r.Offset1, r.Offset2,  r.Value[0], r.Value[1],
            r.Value[2], r.Value[3], r.Value[4], r.Status,  r.Employee, r.Device,   r.Created};
}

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

QString TPortalState::Now() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

bool TPortalState::Open(const QString& dataDir, QString* error) {
    std::lock_guard guard(Mutex);
    Dir = QDir(dataDir).absolutePath();
    for (const char* sub : {"", "exports", "files", "imports", "tmp"})
        if (!QDir().mkpath(QDir(Dir).filePath(QString::fromLatin1(sub)))) {
            if (error)
                *error = QStringLiteral("cannot create folder %1").arg(QDir(Dir).filePath(QString::fromLatin1(sub)));
            return false;
        }
    if (!Sql.Open(QDir(Dir).filePath(QStringLiteral("portal.sdb"))) ||
        !Sql.ExecScript(QStringLiteral("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;")) || !CreateSchema()) {
        if (error)
            *error = Sql.Error();
        return false;
    }
    return true;
}

bool TPortalState::CreateSchema() {
    if (!Sql.ExecScript(QString::fromLatin1(kSchema)))
        return false;
    // A portal database from before the accuracy column gets it.
    bool hasAccuracy = false;
    for (const auto& r : Sql.Query(QStringLiteral("PRAGMA table_info(Device)")))
        hasAccuracy = hasAccuracy || r.value(1).toString() == QLatin1String("LastPositionAccuracy");
    return hasAccuracy || Sql.Exec(QStringLiteral("ALTER TABLE Device ADD COLUMN LastPositionAccuracy TEXT"));
}

QString TPortalState::TempFile(const QString& suffix) {
    return QDir(Dir).filePath(QStringLiteral("tmp/%1-%2-%3%4")
                                  .arg(QCoreApplication::applicationPid())
                                  .arg(QDateTime::currentMSecsSinceEpoch())
                                  .arg(++TempCounter)
                                  .arg(suffix));
}

// ---------------------------------------------------------------- devices

std::optional<TPortalDevice> TPortalState::FindDeviceLocked(const QString& key) {
    const QString k = key.trimmed();
    if (k.isEmpty())
        return std::nullopt;
    const auto rows =
        Sql.Query(QStringLiteral("SELECT %1 FROM Device WHERE Configuration=?1 OR Guid=?2 OR CAST(Id AS TEXT)=?1 "
                                 "ORDER BY (Configuration=?1) DESC LIMIT 1")
                      .arg(QString::fromLatin1(kDeviceColumns)),
                  {k, k.toUpper()});
    if (rows.isEmpty())
        return std::nullopt;
    return deviceFromRow(rows.first());
}

std::optional<TPortalDevice> TPortalState::FindDevice(const QString& key) {
    std::lock_guard guard(Mutex);
    return FindDeviceLocked(key);
}

std::optional<TPortalDevice> TPortalState::Enrol(const QString& guid, const QString& registrationName,
                                                 const QString& iniFile, int tenant, bool approve) {
    std::lock_guard guard(Mutex);
    const QString g = guid.trimmed().toUpper();
    if (g.isEmpty())
        return std::nullopt;
    // "Name (Company)" as the registration screen sends it.
    QString name = registrationName.trimmed(), company;
    static const QRegularExpression re(QStringLiteral("^(.*)\\s\\((.*)\\)$"));
    const auto m = re.match(name);
    if (m.hasMatch()) {
        name = m.captured(1).trimmed();
        company = m.captured(2).trimmed();
    }
    const QString now = Now();
    if (auto existing = FindDeviceLocked(g); existing && existing->Guid == g) {
        if (!registrationName.isEmpty())
            Sql.Exec(QStringLiteral("UPDATE Device SET Name=?1, Company=?2, RegistrationName=?3, IniFile=?4, "
                                    "LastSeen=?5 WHERE Id=?6"),
                     {name, company, registrationName, iniFile, now, existing->MDevice});
    } else if (!Sql.Exec(QStringLiteral("INSERT INTO Device(Guid,Name,Company,RegistrationName,IniFile,Tenant,"
                                        "Registered,LastSeen) VALUES(?1,?2,?3,?4,?5,?6,?7,?7)"),
                         {g, name, company, registrationName, iniFile, tenant, now})) {
        return std::nullopt;
    } else {
        const qint64 id = Sql.LastInsertId();
        Sql.Exec(QStringLiteral("UPDATE Device SET Configuration=?1 WHERE Id=?2"), {configurationOf(id), id});
    }
    if (approve)
        Sql.Exec(QStringLiteral("UPDATE Device SET Approved=1, ApprovedAt=?1 WHERE Guid=?2 AND Approved=0"), {now, g});
    return FindDeviceLocked(g);
}

bool TPortalState::Approve(const QString& key, int tenant, QString* error) {
    std::lock_guard guard(Mutex);
    const auto d = FindDeviceLocked(key);
    if (!d) {
        if (error)
            *error = QStringLiteral("no device %1").arg(key);
        return false;
    }
    const bool ok = Sql.Exec(QStringLiteral("UPDATE Device SET Approved=1, ApprovedAt=?1, Tenant=?2 WHERE Id=?3"),
                             {Now(), tenant > 0 ? tenant : d->Tenant, d->MDevice});
    if (!ok && error)
        *error = Sql.Error();
    return ok;
}

QVector<TPortalDevice> TPortalState::Devices() {
    std::lock_guard guard(Mutex);
    QVector<TPortalDevice> out;
    for (const auto& r :
         Sql.Query(QStringLiteral("SELECT %1 FROM Device ORDER BY Id").arg(QString::fromLatin1(kDeviceColumns))))
        out.append(deviceFromRow(r));
    return out;
}

void TPortalState::TouchDevice(qint64 mdevice, const QString& address) {
    std::lock_guard guard(Mutex);
    Sql.Exec(QStringLiteral("UPDATE Device SET LastSeen=?1, LastAddress=?2 WHERE Id=?3"), {Now(), address, mdevice});
}

// ---------------------------------------------------------------- uploads

TExportReceipt TPortalState::ReceiveExport(const TPortalDevice& device, const QByteArray& compressedBody,
                                           const QString& remoteAddress) {
    TExportReceipt out;
    QVector<TExportRowData> rows;
    QMap<int, QString> sys;
    {
        // Read without the lock: the upload may be slow or hostile.
        TScratchFile tmp(TempFile(QStringLiteral(".sdb")));
        if (!InflateToFile(compressedBody, tmp.path(), Limits.MaxInflatedBytes, &out.Error) ||
            !ReadUploadedExport(tmp.path(), Limits, Limits.MaxRows, rows, &sys, nullptr, &out.Error))
            return out;
        if (rows.size() > Limits.MaxRows) {
            out.Error = QStringLiteral("the upload holds more than %1 rows").arg(Limits.MaxRows);
            return out;
        }
    }
    std::lock_guard guard(Mutex);

    // Keep the received file; an identical earlier upload shares its stored copy.
    const QString sha =
        QString::fromLatin1(QCryptographicHash::hash(compressedBody, QCryptographicHash::Sha256).toHex());
    QString stored = Sql.Scalar(QStringLiteral("SELECT StoredFile FROM Export WHERE Device=?1 AND Sha256=?2 LIMIT 1"),
                                {device.MDevice, sha})
                         .toString();
    if (stored.isEmpty() || !QFile::exists(QDir(Dir).filePath(stored))) {
        const QString rel = QStringLiteral("exports/%1/%2-%3.sdb.z")
                                .arg(device.MDevice)
                                .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz")))
                                .arg(sha.left(8));
        QDir().mkpath(QFileInfo(QDir(Dir).filePath(rel)).absolutePath());
        QFile f(QDir(Dir).filePath(rel));
        if (!f.open(QIODevice::WriteOnly) || f.write(compressedBody) != compressedBody.size()) {
            out.Error = QStringLiteral("cannot store the export");
            return out;
        }
        stored = rel;
    }

    const QString now = Now();
    if (!Sql.Exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        out.Error = Sql.Error();
        return out;
    }
    bool ok = Sql.Exec(QStringLiteral("INSERT INTO Export(Device,Received,StoredFile,Size,Sha256,Rows,ExportTime,"
                                      "ServerTime,DeviceAddress,RemoteAddress) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"),
                       {device.MDevice, now, stored, compressedBody.size(), sha, static_cast<int>(rows.size()),
                        sys.value(100), sys.value(111), sys.value(112), remoteAddress});
    out.ExportId = Sql.LastInsertId();
    for (const auto& r : rows) {
        if (!ok)
            break;
        const bool known =
            Sql.Scalar(QStringLiteral("SELECT 1 FROM ExportRow WHERE Device=?1 AND RowId=?2 AND Created IS ?3 LIMIT 1"),
                       {device.MDevice, r.Id, r.Created})
                .isValid();
        QVector<QVariant> p = {device.MDevice, out.ExportId};
        p += rowParams(r);
        p << rowHash(r) << now;
        ok =
            Sql.Exec(QStringLiteral("INSERT OR IGNORE INTO ExportRow(Device,Export,RowId,MOrder,DType,Offset1,Offset2,"
                                    "Value1,Value2,Value3,Value4,Value5,Status,Employee,DeviceNo,Created,Hash,Received)"
                                    " VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)"),
                     p);
        if (ok && Sql.Changes() > 0) {
            ++out.NewRows;
            if (!known) // a row seen for the first time changes the portal's order
                ApplyOrderRow(r, device.MDevice);
        }
    }
    out.Rows = static_cast<int>(rows.size());
    if (ok)
        ok = Sql.Exec(QStringLiteral("UPDATE Export SET NewRows=?1 WHERE Id=?2"), {out.NewRows, out.ExportId}) &&
             Sql.Exec(QStringLiteral("UPDATE Device SET LastTransfer=?1, LastSeen=?1, LastAddress=?2, "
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
    if (!ok) {
        out.Error = Sql.Error();
        Sql.Exec(QStringLiteral("ROLLBACK"));
        return out;
    }
    Sql.Exec(QStringLiteral("COMMIT"));
    out.Ok = true;
    return out;
}

void TPortalState::ApplyOrderRow(const TExportRowData& r, qint64 mdevice) {
    if (r.MOrder <= 0 || (r.DType != 1 && r.DType != 3 && r.DType != 4))
        return;
    // A device reports only on the orders its imports held; a row about any
    // other order is kept in ExportRow but changes nothing.
    if (!Sql.Scalar(QStringLiteral("SELECT 1 FROM HandedOrder WHERE Device=?1 AND MOrder=?2"), {mdevice, r.MOrder})
             .isValid())
        return;
    Sql.Exec(QStringLiteral("INSERT OR IGNORE INTO OrderState(MOrder) VALUES(?1)"), {r.MOrder});
    const QString column = r.DType == 1   ? QStringLiteral("Status1")
                           : r.DType == 3 ? QStringLiteral("FinishTime")
                                          : QStringLiteral("PlTime");
    const QVariant value = r.DType == 1 ? r.Value[0] : germanToSqlDateTime(r.Value[0]);
    Sql.Exec(QStringLiteral("UPDATE OrderState SET %1=?1, Device=?2, Updated=?3 WHERE MOrder=?4").arg(column),
             {value, mdevice, Now(), r.MOrder});
}

TFileReceipt TPortalState::ReceiveFile(const TPortalDevice& device, const QByteArray& databaseBytes,
                                       const QString& blobKey) {
    TFileReceipt out;
    QVector<TExportRowData> rows;
    QVector<QByteArray> blobs;
    {
        // Read without the lock: the upload may be slow or hostile.
        TScratchFile tmp(TempFile(QStringLiteral(".sdb")));
        QFile f(tmp.path());
        if (!f.open(QIODevice::WriteOnly) || f.write(databaseBytes) != databaseBytes.size()) {
            out.Error = QStringLiteral("cannot write %1").arg(tmp.path());
            return out;
        }
        f.close();
        if (!ReadUploadedExport(tmp.path(), Limits, 1, rows, nullptr, &blobs, &out.Error))
            return out;
    }
    if (rows.size() != 1) {
        out.Error = rows.isEmpty() ? QStringLiteral("a file upload holds exactly one row (got none)")
                                   : QStringLiteral("a file upload holds exactly one row (got more)");
        return out;
    }
    std::lock_guard guard(Mutex);
    out.Row = rows.first();
    const QByteArray& content = blobs.first();
    out.Size = content.size();
    out.Sha256 = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());

    const auto existing = Sql.Query(
        QStringLiteral("SELECT Id,StoredFile FROM ReceivedFile WHERE Device=?1 AND RowId=?2 AND Sha256=?3 LIMIT 1"),
        {device.MDevice, out.Row.Id, out.Sha256});
    const QString now = Now();
    if (!existing.isEmpty()) {
        out.FileId = existing.first()[0].toLongLong();
        out.StoredFile = existing.first()[1].toString();
    } else {
        const QString rel = QStringLiteral("files/%1/%2/%3-%4")
                                .arg(device.MDevice)
                                .arg(out.Row.MOrder)
                                .arg(out.Row.Id)
                                .arg(safeBaseName(out.Row.Value[0].toString()));
        QDir().mkpath(QFileInfo(QDir(Dir).filePath(rel)).absolutePath());
        QString target = QDir(Dir).filePath(rel);
        QString relFinal = rel;
        for (int n = 2; QFile::exists(target); ++n) { // never overwrite an earlier version
            relFinal = rel + QStringLiteral(".%1").arg(n);
            target = QDir(Dir).filePath(relFinal);
        }
        QFile f(target);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) {
            out.Error = QStringLiteral("cannot store the file");
            return out;
        }
        f.close();
        QVector<QVariant> p = {device.MDevice, blobKey};
        p += rowParams(out.Row);
        p << relFinal << out.Size << out.Sha256 << now;
        if (!Sql.Exec(QStringLiteral("INSERT INTO ReceivedFile(Device,BlobKey,RowId,MOrder,DType,Offset1,Offset2,"
                                     "Value1,Value2,Value3,Value4,Value5,Status,Employee,DeviceNo,Created,StoredFile,"
                                     "Size,Sha256,Received) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,"
                                     "?15,?16,?17,?18,?19,?20)"),
                      p)) {
            out.Error = Sql.Error();
            QFile::remove(target);
            return out;
        }
        out.FileId = Sql.LastInsertId();
        out.StoredFile = relFinal;
        out.New = true;
    }
    Sql.Exec(QStringLiteral("UPDATE FileRequest SET Fulfilled=?1 WHERE Device=?2 AND RowId=?3 AND Fulfilled IS NULL"),
             {now, device.MDevice, out.Row.Id});
    out.Ok = true;
    return out;
}

bool TPortalState::RequestFile(const QString& deviceKey, qint64 rowId, QString* error) {
    std::lock_guard guard(Mutex);
    const auto d = FindDeviceLocked(deviceKey);
    if (!d) {
        if (error)
            *error = QStringLiteral("no device %1").arg(deviceKey);
        return false;
    }
    // The row as the device last described it: from a received file or its queue.
    auto rows = Sql.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
                                         "Status,Employee,DeviceNo,Created FROM ReceivedFile WHERE Device=?1 AND "
                                         "RowId=?2 ORDER BY Id DESC LIMIT 1"),
                          {d->MDevice, rowId});
    if (rows.isEmpty())
        rows = Sql.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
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
    p.removeAt(10); // Value5 is not part of a request
    p << Now();
    const bool ok = Sql.Exec(QStringLiteral("INSERT INTO FileRequest(Device,RowId,MOrder,DType,Offset1,Offset2,Value1,"
                                            "Value2,Value3,Value4,Status,Employee,DeviceNo,Created,Requested) "
                                            "VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)"),
                             p);
    if (!ok && error)
        *error = Sql.Error();
    return ok;
}

QVector<TBlobListing> TPortalState::BlobListing(qint64 mdevice) {
    std::lock_guard guard(Mutex);
    QVector<TBlobListing> out;
    QSet<qint64> requested;
    for (const auto& q :
         Sql.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,"
                                  "Value4,NULL,Status,Employee,DeviceNo,Created FROM FileRequest "
                                  "WHERE Device=?1 AND Fulfilled IS NULL GROUP BY RowId ORDER BY RowId"),
                   {mdevice})) {
        TBlobListing b;
        b.Row = rowFrom(q, 0);
        b.Status = QStringLiteral("0");
        requested.insert(b.Row.Id);
        out.append(b);
    }
    for (const auto& q : Sql.Query(QStringLiteral("SELECT RowId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,"
                                                  "Value4,NULL,Status,Employee,DeviceNo,Created FROM ReceivedFile "
                                                  "WHERE Id IN (SELECT MAX(Id) FROM ReceivedFile WHERE Device=?1 "
                                                  "GROUP BY RowId) ORDER BY RowId"),
                                   {mdevice})) {
        TBlobListing b;
        b.Row = rowFrom(q, 0);
        if (requested.contains(b.Row.Id))
            continue;
        b.Status = QStringLiteral("1");
        out.append(b);
    }
    return out;
}

void TPortalState::RecordHandedOrders(qint64 mdevice, const QVector<qint64>& orders) {
    std::lock_guard guard(Mutex);
    if (!Sql.Exec(QStringLiteral("BEGIN IMMEDIATE")))
        return;
    const QString now = Now();
    for (qint64 order : orders)
        Sql.Exec(QStringLiteral("INSERT OR IGNORE INTO HandedOrder(Device,MOrder,First) VALUES(?1,?2,?3)"),
                 {mdevice, order, now});
    Sql.Exec(QStringLiteral("COMMIT"));
}

QMap<qint64, TOrderState> TPortalState::OrderStates() {
    std::lock_guard guard(Mutex);
    QMap<qint64, TOrderState> out;
    for (const auto& q :
         Sql.Query(QStringLiteral("SELECT MOrder,Status1,FinishTime,PlTime,Lat,Lon,LonLatQuality FROM OrderState")))
        out.insert(q[0].toLongLong(), TOrderState{q[1], q[2], q[3], q[4], q[5], q[6]});
    return out;
}

// ---------------------------------------------------------------- geocoding

qint64 TPortalState::AddGeoJob(const TGeoJob& j) {
    std::lock_guard guard(Mutex);
    if (!Sql.Exec(QStringLiteral("INSERT INTO GeoJob(Tenant,RecordId,Country,ZipCode,Town,Town2,Street,HNr,TableFlag,"
                                 "Created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10)"),
                  {j.Tenant, j.RecordId, j.Country, j.ZipCode, j.Town, j.Town2, j.Street, j.HNr, j.TableFlag, Now()}))
        return 0;
    return Sql.LastInsertId();
}

std::optional<TGeoJob> TPortalState::NextGeoJob(int tenant) {
    std::lock_guard guard(Mutex);
    const auto rows =
        Sql.Query(QStringLiteral("SELECT Id,Tenant,RecordId,Country,ZipCode,Town,Town2,Street,HNr,TableFlag "
                                 "FROM GeoJob WHERE Tenant=?1 AND State<2 ORDER BY State, Id LIMIT 1"),
                  {tenant});
    if (rows.isEmpty())
        return std::nullopt;
    const auto& q = rows.first();
    TGeoJob j{q[0].toLongLong(), q[1].toInt(),    q[2].toString(), q[3].toString(), q[4].toString(),
              q[5].toString(),   q[6].toString(), q[7].toString(), q[8].toString(), q[9].toString()};
    Sql.Exec(QStringLiteral("UPDATE GeoJob SET State=1, HandedOut=?1 WHERE Id=?2"), {Now(), j.Id});
    return j;
}

bool TPortalState::TenantHasApprovedDevice(int tenant) {
    std::lock_guard guard(Mutex);
    return Sql.Scalar(QStringLiteral("SELECT 1 FROM Device WHERE Tenant=?1 AND Approved=1 LIMIT 1"), {tenant}).isValid();
}

bool TPortalState::ReceiveGeoResult(int tenant, const QString& recordId, const QString& tableFlag, const QString& lat,
                                    const QString& lon, const QString& quality, const QString& remoteAddress,
                                    bool* applied) {
    std::lock_guard guard(Mutex);
    if (applied)
        *applied = false;
    const QVariant job = Sql.Scalar(QStringLiteral("SELECT Id FROM GeoJob WHERE Tenant=?1 AND RecordId=?2 AND "
                                                   "IFNULL(TableFlag,'')=?3 ORDER BY State=1 DESC, Id DESC LIMIT 1"),
                                    {tenant, recordId, tableFlag});
    if (!Sql.Exec(QStringLiteral("INSERT INTO GeoResult(Tenant,Job,RecordId,TableFlag,Lat,Lon,Quality,Received,"
                                 "RemoteAddress) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)"),
                  {tenant, job, recordId, tableFlag, lat, lon, quality, Now(), remoteAddress}))
        return false;
    if (job.isValid())
        Sql.Exec(QStringLiteral("UPDATE GeoJob SET State=2 WHERE Id=?1"), {job});
    // Coordinates of an order address go into the order's next import, when the
    // portal asked this tenant to geocode that order.
    bool isOrder = false;
    const qint64 order = recordId.toLongLong(&isOrder);
    if (isOrder && job.isValid() && tableFlag.compare(QLatin1String("MOrder"), Qt::CaseInsensitive) == 0 &&
        quality != QLatin1String("0")) {
        if (applied)
            *applied = true;
        Sql.Exec(QStringLiteral("INSERT OR IGNORE INTO OrderState(MOrder) VALUES(?1)"), {order});
        Sql.Exec(QStringLiteral("UPDATE OrderState SET Lat=?1, Lon=?2, LonLatQuality=?3, Updated=?4 WHERE MOrder=?5"),
                 {lat, lon, quality.toInt(), Now(), order});
    }
    return true;
}
