#pragma once
// Compiles a scenario into an import database: every table of the import schema,
// the definition rows with zlib-compressed parameter and text blobs, the data
// tables, the portal system values (hex-compressed, Status 2), the device's file
// list (MBlob) and the order state the devices reported.
#include "portal/portalstate.h"
#include "portal/sqlitedb.h"

#include <QMap>
#include <QString>
#include <QVector>

struct TScenario;

// Who the import is for; the values become SysData 1, 4, 5, 6, 7 and 8, and the
// device's own number SysData 101, so that a device that does not know its portal
// number yet (the first download after enrolment) can tell an import meant for it.
struct TImportIdentity {
    qint64 MDevice = 0;
    int Tenant = 0;
    QString DisplayName;   // SysData 4
    QString IniFile;       // SysData 6
    QString Configuration; // SysData 7
    QString TransferUrl;   // SysData 8
    QString DeviceNr;      // SysData 101 (plain text, as the device writes it); empty: not named
};

struct TImportExtras {
    QVector<TBlobListing> Blobs;
    QMap<qint64, TOrderState> Orders;
};

// The compressed form of a definition text: UTF-8 with a byte-order mark, lines
// joined by CR LF, zlib. An empty list gives an empty blob.
QByteArray CompileParamBlob(const QStringList& lines);

// The part of an import every device shares: the schema, the definition rows and
// the data tables with the order state applied (path is replaced).
bool BuildImportBase(const TScenario& scenario, const QMap<qint64, TOrderState>& orders, const QString& path,
                     QString* error = nullptr);
// Makes a base (open in db) one device's import: the order state (when the base
// was built without it), its MBlob rows and the system values.
bool PersonaliseImport(TPortalSqlite& db, const TScenario& scenario, const TImportIdentity& identity,
                       const QVector<TBlobListing>& blobs, const QMap<qint64, TOrderState>& orders,
                       QString* error = nullptr);
// Writes a new import database to path (an existing file is replaced): both steps.
bool BuildImportDatabase(const TScenario& scenario, const TImportIdentity& identity, const TImportExtras& extras,
                         const QString& path, QString* error = nullptr);
