/*
 * Turns a scenario into an SQLite import file in two stages. BuildImportBase creates the schema
 * and inserts the definition and data rows in one transaction; PersonaliseImport then adds one
 * device's file list, system values and order state in a second transaction on an open database.
 * BuildImportDatabase runs both on the same path and hands the order state to the first stage
 * only. In each stage a local exec lambda skips its statements after the first failure, so that
 * failure's message survives until the rollback at the end.
 */
#include "portal/importbuilder.h"

#include "common/zlib.h"
#include "data/mobiledb.h"
#include "portal/scenario.h"
#include "portal/sqlitedb.h"

#include <QFile>

namespace {

// Always returns false, so a caller can set the message and leave in one statement; a null error
// pointer just drops the text.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

// A value that is empty after expansion becomes a null QVariant, not an empty string.
QVariant fieldValue(const QString& text) {
    const QString v = ExpandScenarioValue(text);
    return v.isEmpty() ? QVariant() : QVariant(v);
}

} // namespace

QByteArray CompileParamBlob(const QStringList& lines) {
    if (lines.isEmpty())
        return {};
    // Example: the lines "a" and "b" are EF BB BF 61 0D 0A 62 before compression, with no line end
    // after the last one. A list holding one empty string still gives a compressed byte-order
    // mark, unlike an empty list.
    return CompressBytes(QByteArray("\xEF\xBB\xBF") + lines.join(QStringLiteral("\r\n")).toUtf8());
}

bool BuildImportBase(const TScenario& sc, const QMap<qint64, TOrderState>& orders, const QString& path,
                     QString* error) {
    // The empty suffix is the database itself. Its side files go too, because SQLite could
    // otherwise apply a leftover journal or WAL to the new file of the same name.
    for (const char* sfx : {"", "-wal", "-shm", "-journal"})
        QFile::remove(path + QString::fromLatin1(sfx));
    {
        // The schema object lives only in this block, so it is gone before the same file is opened
        // again below.
        TMobileDB schema(path);
        if (!schema.CreateImportDB())
            return fail(error, QStringLiteral("import schema: %1").arg(schema.SQLErrorMsg()));
        schema.Disconnect();
    }
    TPortalSqlite db;
    if (!db.Open(path, false))
        return fail(error, db.Error());
    // A single file without side files: the device copies and renames it.
    db.ExecScript(QStringLiteral("PRAGMA journal_mode=DELETE;"));
    if (!db.Exec(QStringLiteral("BEGIN")))
        return fail(error, db.Error());
    bool ok = true;
    // Once ok is false later calls do nothing, so the loops below need no checks of their own and
    // error keeps the first message.
    auto exec = [&](const QString& sql, const QVector<QVariant>& params) {
        if (ok && !db.Exec(sql, params)) {
            ok = false;
            if (error)
                *error = db.Error();
        }
    };

    // Definition rows.
    for (const auto& screen : sc.Screens)
        for (const auto& row : screen.Rows) {
            // The order must match the INSERT's column list: ?1 to ?6 are the fixed columns, ?7 to
            // ?16 the ten languages, so language 2 is bound to ?9.
            QVector<QVariant> p = {screen.Application, screen.Mask, row.Position,
                                   row.CType,          row.DType,   CompileParamBlob(row.Params)};
            // A missing language still appends a null value; skipping it would shift the later
            // languages into the wrong columns.
            for (int lang = 0; lang < 10; ++lang)
                p << (row.Texts.contains(lang) ? QVariant(CompileParamBlob(row.Texts.value(lang))) : QVariant());
            exec(
                QStringLiteral("INSERT INTO MApplication(Application,Mask,Position,CType,DType,Params,ParamText0,"
                               "ParamText1,ParamText2,ParamText3,ParamText4,ParamText5,ParamText6,ParamText7,"
                               "ParamText8,ParamText9) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16)"),
                p);
        }

    // Data tables; orders carry the state the devices reported.
    for (const auto& rec : sc.Records) {
        const QStringList schemaCols = ScenarioTableColumns(rec.Table);
        QStringList cols;
        QVector<QVariant> vals;
        // Collects the row under the schema's own spelling of each column, whatever case the
        // scenario uses.
        QMap<QString, QVariant> byColumn;
        for (const auto& [k, v] : rec.Fields) {
            QString col;
            // Id is accepted even when the column list does not name it, except for Street, where
            // it counts only if listed.
            if (k.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0 && rec.Table != QLatin1String("Street"))
                col = QStringLiteral("Id");
            for (const QString& c : schemaCols)
                if (c.compare(k, Qt::CaseInsensitive) == 0)
                    col = c;
            // The first field that maps to a column wins: after "status1", a later "Status1"
            // resolves to the same column and is skipped.
            if (col.isEmpty() || byColumn.contains(col))
                continue; // unknown columns are reported by the lint
            byColumn.insert(col, fieldValue(v));
        }
        if (rec.Table == QLatin1String("MOrder")) {
            // Device status updates apply to orders never edited on the portal.
            if (!byColumn.contains(QStringLiteral("LastEditor")))
                byColumn.insert(QStringLiteral("LastEditor"), 0);
            const auto st = orders.find(byColumn.value(QStringLiteral("Id")).toLongLong());
            if (st != orders.end()) {
                const TOrderState& s = st.value();
                // Reported values replace the scenario's column by column, and a null one leaves
                // the scenario's value. The names need the schema's exact spelling, since byColumn
                // is case-sensitive and another spelling would list the column twice.
                const QPair<const char*, QVariant> changes[] = {
                    {"Status1", s.Status1}, {"FinishTime", s.FinishTime},      {"PlTime", s.PlTime}, {"Lat", s.Lat},
                    {"Lon", s.Lon},         {"LonLatQuality", s.LonLatQuality}};
                for (const auto& [c, v] : changes)
                    if (!v.isNull())
                        byColumn.insert(QString::fromLatin1(c), v);
            }
        }
        // Names and values are appended in step, so the column at position i belongs to
        // placeholder ?i.
        for (auto it = byColumn.cbegin(); it != byColumn.cend(); ++it) {
            cols << it.key();
            vals << it.value();
        }
        if (cols.isEmpty())
            continue;
        QStringList marks;
        for (int i = 1; i <= cols.size(); ++i)
            marks << QStringLiteral("?%1").arg(i);
        // Table and column names go into the text because SQL parameters can stand only for
        // values. An MOrder record with just an Id gives INSERT INTO MOrder(Id,LastEditor)
        // VALUES(?1,?2).
        exec(QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(rec.Table, cols.join(','), marks.join(',')), vals);
    }

    if (!ok) {
        db.Exec(QStringLiteral("ROLLBACK"));
        // Closed before removal, because Windows may refuse to delete a file that is still open.
        db.Close();
        QFile::remove(path);
        return false;
    }
    if (!db.Exec(QStringLiteral("COMMIT")))
        return fail(error, db.Error());
    db.Close();
    return true;
}

// Needs an open db that already has the import schema, as it updates existing MOrder and SysData
// rows. The caller must not have a transaction open, since SQLite refuses a nested BEGIN. When a
// statement fails, the changes are rolled back and db stays open for the caller to close.
bool PersonaliseImport(TPortalSqlite& db, const TScenario& sc, const TImportIdentity& id,
                       const QVector<TBlobListing>& blobs, const QMap<qint64, TOrderState>& orders, QString* error) {
    if (!db.Exec(QStringLiteral("BEGIN")))
        return fail(error, db.Error());
    bool ok = true;
    auto exec = [&](const QString& sql, const QVector<QVariant>& params) {
        if (ok && !db.Exec(sql, params)) {
            ok = false;
            if (error)
                *error = db.Error();
        }
    };
    // The state the devices reported, over the scenario's orders (a null value
    // leaves the column as it is).
    for (auto it = orders.cbegin(); it != orders.cend(); ++it) {
        const TOrderState& o = it.value();
        // An UPDATE that matches no row is no error in SQLite, so state for an order the scenario
        // lacks is passed over.
        exec(QStringLiteral("UPDATE MOrder SET Status1=COALESCE(?1,Status1), FinishTime=COALESCE(?2,FinishTime), "
                            "PlTime=COALESCE(?3,PlTime), Lat=COALESCE(?4,Lat), Lon=COALESCE(?5,Lon), "
                            "LonLatQuality=COALESCE(?6,LonLatQuality) WHERE Id=?7"),
             {o.Status1, o.FinishTime, o.PlTime, o.Lat, o.Lon, o.LonLatQuality, it.key()});
    }

    // MBlob: which files arrived and which the portal wants again.
    for (const auto& b : blobs) {
        const TExportRowData& r = b.Row;
        // Status is taken from the listing, not from the row's own Status; the other bound values
        // are the row's.
        exec(QStringLiteral("INSERT INTO MBlob(MId,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,"
                            "Status,Employee,Device,Created) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,NULL,?10,?11,?12,?13)"),
             {r.Id, r.MOrder, r.DType, r.Offset1, r.Offset2, r.Value[0], r.Value[1], r.Value[2], r.Value[3], b.Status,
              r.Employee, r.Device, r.Created});
    }

    // Portal system values: the scenario's, then the device's own.
    QMap<int, QString> sys = sc.SysData;
    sys.insert(1, QString::number(id.MDevice));
    sys.insert(4, id.DisplayName);
    sys.insert(5, QString::number(id.Tenant));
    sys.insert(6, id.IniFile);
    sys.insert(7, id.Configuration);
    sys.insert(8, id.TransferUrl);
    // Defaults only: a scenario entry for 45 or 46 stays. Even an empty one counts as present
    // here, and the loop below then skips it.
    if (!sys.contains(45))
        sys.insert(45, QStringLiteral("180"));
    if (!sys.contains(46))
        sys.insert(46, QStringLiteral("20"));
    // Empty values and keys outside 1 to 99 are skipped, which leaves those SysData rows as the
    // schema made them.
    for (auto it = sys.cbegin(); it != sys.cend(); ++it)
        if (it.key() >= 1 && it.key() < 100 && !it.value().isEmpty())
            exec(QStringLiteral("UPDATE SysData SET SysValue=?1, Status=2 WHERE Id=?2"),
                 {CompressTextToHex(it.value()), it.key()});
    // Written separately because the loop above would compress it. A scenario entry for 101 has no
    // effect, since that loop stops at 99.
    if (!id.DeviceNr.isEmpty())
        exec(QStringLiteral("UPDATE SysData SET SysValue=?1, Status=2 WHERE Id=101"), {id.DeviceNr});

    if (!ok) {
        db.Exec(QStringLiteral("ROLLBACK"));
        return false;
    }
    if (!db.Exec(QStringLiteral("COMMIT")))
        return fail(error, db.Error());
    return true;
}

bool BuildImportDatabase(const TScenario& sc, const TImportIdentity& id, const TImportExtras& extras,
                         const QString& path, QString* error) {
    if (!BuildImportBase(sc, extras.Orders, path, error))
        return false;
    TPortalSqlite db;
    if (!db.Open(path, false))
        return fail(error, db.Error());
    // The order map is empty because BuildImportBase has already merged extras.Orders into the
    // rows it inserted.
    if (!PersonaliseImport(db, sc, id, extras.Blobs, {}, error)) {
        db.Close();
        QFile::remove(path);
        return false;
    }
    return true;
}
