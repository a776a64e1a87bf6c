/*
 * Unpacks a compressed upload into a file and reads the export rows out of the SQLite database it
 * holds. InflateToFile and InflateFileToFile differ only in where the input comes from and share
 * inflateInto. ReadUploadedExport then opens the result read-only, restricts the connection,
 * checks the schema and only after that reads MExport and, if asked, SysData. Its queries run
 * through eachRow, which turns engine failures into messages. Time, length of a row and total size
 * of the values read are all bounded on the way.
 */
#include "portal/uploadreader.h"

#include <functional>

#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <sqlite3.h>
#include <zlib.h>

namespace {

// The columns MExport must have, compared without regard to case. The SELECT in ReadUploadedExport
// spells out the same names and reads them by index, so the two have to be changed together.
const char* const kExportColumns[] = {"Id",     "MOrder", "DType",  "Offset1", "Offset2", "Value1", "Value2",
                                      "Value3", "Value4", "Value5", "Status",  "Employee", "Device", "Created"};

// The database handle of one upload; closed on every path.
struct TUploadDb {
    sqlite3* Db = nullptr;
    QElapsedTimer Clock;
    qint64 DeadlineMs = 0;
    ~TUploadDb() {
        if (Db)
            sqlite3_close_v2(Db);
    }
    QString Message() const { return Db ? QString::fromUtf8(sqlite3_errmsg(Db)) : QString(); }
};

// SQLite calls this while a statement runs; a result other than 0 makes the step fail with
// SQLITE_INTERRUPT. The clock covers the whole read, not a single statement.
int pastDeadline(void* user) {
    const auto* u = static_cast<TUploadDb*>(user);
    return u->Clock.elapsed() > u->DeadlineMs ? 1 : 0;
}

// Runs one statement and hands each row to onRow (false stops; onRow then has
// set the error). The engine's own messages are prefixed with context.
template <class F>
bool eachRow(TUploadDb& u, const char* sql, F onRow, QString* error, const QString& context = {}) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(u.Db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        *error = context + u.Message();
        return false;
    }
    int rc;
    bool stopped = false;
    // A refused row leaves rc at SQLITE_ROW, so stopped is what keeps the code below from
    // overwriting the error that onRow has set.
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        if (!onRow(stmt)) {
            stopped = true;
            break;
        }
    }
    if (!stopped && rc != SQLITE_DONE) {
        // The low byte is the primary result code; extended codes add detail above it, as in 266
        // (0x10A), whose low byte is 10, an I/O error.
        const int code = rc & 0xFF;
        if (code == SQLITE_INTERRUPT)
            *error = QStringLiteral("reading the upload took longer than %1 ms").arg(u.DeadlineMs);
        else if (code == SQLITE_TOOBIG)
            *error = QStringLiteral("a row of the upload is larger than the file");
        else
            *error = context + u.Message();
    }
    // Comes after the message was copied, and runs for stopped and failed statements as well; an
    // open statement would keep the connection alive after its close.
    sqlite3_finalize(stmt);
    return !stopped && rc == SQLITE_DONE;
}

// Charges each value to the budget before copying it: 8 bytes for a number, the length for text
// and blobs, nothing for NULL. Once the budget is below zero, text and blobs come back as NULL
// without being copied, so callers must test the budget before they use the row.
QVariant value(sqlite3_stmt* stmt, int col, qint64& budget) {
    switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
        budget -= 8;
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(stmt, col)));
    case SQLITE_FLOAT:
        budget -= 8;
        return QVariant(sqlite3_column_double(stmt, col));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(stmt, col);
        const int n = sqlite3_column_bytes(stmt, col);
        budget -= n;
        return budget < 0 ? QVariant() : QVariant(QByteArray(static_cast<const char*>(p), n));
    }
    case SQLITE_TEXT: {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
        const int n = sqlite3_column_bytes(stmt, col);
        budget -= n;
        return budget < 0 ? QVariant() : QVariant(QString::fromUtf8(p, n));
    }
    default:
        return QVariant();
    }
}

// The upload must hold table as a plain table with at least the columns wanted
// and no hidden (generated) columns. A missing optional table is fine.
bool checkTable(TUploadDb& u, const QString& table, const QStringList& wanted, bool optional, QString* error) {
    bool present = false, plain = false;
    QString sql = QStringLiteral("SELECT type,rootpage FROM sqlite_schema WHERE name='%1' COLLATE NOCASE").arg(table);
    if (!eachRow(
            u, sql.toUtf8().constData(),
            [&](sqlite3_stmt* s) {
                present = true;
                // A virtual table also has the type "table" but a root page of 0, so the second
                // test keeps it out.
                plain = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "table" &&
                        sqlite3_column_int64(s, 1) > 0;
                return true;
            },
            error))
        return false;
    if (!present) {
        if (!optional)
            *error = QStringLiteral("no export queue: the upload has no table %1").arg(table);
        // For an optional table this is true with no error set, so a caller that goes on to read
        // the table has to ask again whether it exists.
        return optional;
    }
    if (!plain) {
        *error = QStringLiteral("%1 of the upload is not a plain table").arg(table);
        return false;
    }
    QSet<QString> columns;
    bool hidden = false;
    // table_xinfo also lists the columns that table_info leaves out and marks them with a value
    // other than 0 in "hidden".
    sql = QStringLiteral("SELECT name,hidden FROM pragma_table_xinfo('%1')").arg(table);
    if (!eachRow(
            u, sql.toUtf8().constData(),
            [&](sqlite3_stmt* s) {
                columns.insert(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))).toLower());
                hidden = hidden || sqlite3_column_int(s, 1) != 0;
                return true;
            },
            error))
        return false;
    if (hidden) {
        *error = QStringLiteral("%1 of the upload has generated or hidden columns").arg(table);
        return false;
    }
    for (const QString& c : wanted)
        if (!columns.contains(c.toLower())) {
            *error = QStringLiteral("no export queue: %1 of the upload has no column %2").arg(table, c);
            return false;
        }
    return true;
}

} // namespace

TScratchFile::~TScratchFile() {
    // The empty suffix is the file itself; the others are the files SQLite may put beside a
    // database. Removing one that does not exist just fails quietly.
    for (const char* sfx : {"", "-wal", "-shm", "-journal"})
        QFile::remove(Path + QString::fromLatin1(sfx));
}

namespace {

// Inflates the zlib stream that next() hands out piece by piece (an empty piece:
// no more input) into path, with the cap on the inflated size.
bool inflateInto(const QString& path, const std::function<QByteArray()>& next, qint64 maxBytes, QString* error) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    // The zeroed struct selects zlib's own allocation functions and starts without input, so the
    // first round fetches some.
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        *error = QStringLiteral("zlib cannot start");
        return false;
    }
    QByteArray input;
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    int rc = Z_OK;
    bool ok = true;
    while (ok && rc != Z_STREAM_END) {
        // New input is fetched only when the old is used up. zlib keeps a pointer into input
        // between rounds, which is why the array lives outside the loop.
        if (zs.avail_in == 0) {
            input = next();
            zs.next_in = reinterpret_cast<Bytef*>(input.data());
            zs.avail_in = static_cast<uInt>(input.size());
        }
        zs.next_out = reinterpret_cast<Bytef*>(buffer.data());
        zs.avail_out = static_cast<uInt>(buffer.size());
        rc = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = buffer.size() - zs.avail_out;
        if (rc != Z_OK && rc != Z_STREAM_END) {
            // Z_BUF_ERROR here: all input used and the stream has not ended.
            *error = rc == Z_BUF_ERROR ? QStringLiteral("the upload is not a complete zlib stream")
                                       : QStringLiteral("the upload is not a zlib stream");
            ok = false;
        } else if ((total += produced) > maxBytes) {
            *error = QStringLiteral("the upload inflates to more than %1 bytes").arg(maxBytes);
            ok = false;
        } else if (out.write(buffer.constData(), produced) != produced) {
            *error = QStringLiteral("cannot write %1: %2").arg(path, out.errorString());
            ok = false;
        }
    }
    inflateEnd(&zs);
    out.close();
    return ok;
}

} // namespace

bool InflateToFile(const QByteArray& compressed, const QString& path, qint64 maxBytes, QString* error) {
    bool given = false;
    // Hands over the whole array as one piece, then empty pieces to signal the end.
    return inflateInto(
        path,
        [&] {
            if (given)
                return QByteArray();
            given = true;
            return compressed;
        },
        maxBytes, error);
}

bool InflateFileToFile(const QString& source, const QString& path, qint64 maxBytes, QString* error) {
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(source);
        return false;
    }
    // A read error also yields an empty piece and so shows up as an incomplete stream.
    return inflateInto(path, [&in] { return in.read(256 * 1024); }, maxBytes, error);
}

// Rows are appended as they are read, so after a failure the output containers may hold a part of
// the upload and should be dropped. sysData and blobs are optional: null means that this part is
// neither checked nor read. blobs gets one entry per row, at the same index as in rows.
bool ReadUploadedExport(const QString& file, const TUploadLimits& limits, int maxRows,
                        QVector<TExportRowData>& rows, QMap<int, QString>* sysData, QVector<QByteArray>* blobs,
                        QString* error) {
    const qint64 fileSize = QFileInfo(file).size();
    TUploadDb u;
    u.DeadlineMs = limits.DeadlineMs;
    u.Clock.start();
    // Immutable: nothing is written beside the file (no journal, no WAL index),
    // and no lock is taken.
    const QByteArray uri = QUrl::fromLocalFile(file).toEncoded() + "?immutable=1";
    if (sqlite3_open_v2(uri.constData(), &u.Db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = QStringLiteral("not a database: %1").arg(u.Message());
        return false;
    }
    // These switches have to be set before the first query. They refuse direct writes to internal
    // tables, keep the schema from calling functions or virtual tables not marked harmless, and
    // turn off triggers, views and extension loading.
    sqlite3_db_config(u.Db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(u.Db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(u.Db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(u.Db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(u.Db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // No row may be longer than the file that holds it.
    sqlite3_limit(u.Db, SQLITE_LIMIT_LENGTH, static_cast<int>(std::clamp<qint64>(fileSize, 1024, 1000000000)));
    sqlite3_limit(u.Db, SQLITE_LIMIT_ATTACHED, 0);
    // Asks pastDeadline about every 1000 steps of SQLite's virtual machine, so a single long query
    // can be interrupted too.
    sqlite3_progress_handler(u.Db, 1000, pastDeadline, &u);
    QString ignored;
    eachRow(u, "PRAGMA cell_size_check=ON", [](sqlite3_stmt*) { return true; }, &ignored);

    // Everything in the schema must be a table or an index: a view or a trigger
    // is code the upload would have the portal run.
    QString foreign;
    // Opening does not yet prove that the file is a database, as SQLite reads it only when needed;
    // a wrong format can surface here, hence the prefix. The callback runs only for an entry that
    // is not wanted, so the first one ends the read with its own message.
    if (!eachRow(
            u, "SELECT type,name FROM sqlite_schema WHERE type NOT IN ('table','index')",
            [&](sqlite3_stmt* s) {
                foreign = QStringLiteral("%1 %2").arg(
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))).left(64));
                *error = QStringLiteral("the upload holds a %1; only plain tables are read").arg(foreign);
                return false;
            },
            error, QStringLiteral("not a database: ")))
        return false;
    QStringList wanted;
    for (const char* c : kExportColumns)
        wanted << QString::fromLatin1(c);
    if (blobs)
        wanted << QStringLiteral("BlobData");
    if (!checkTable(u, QStringLiteral("MExport"), wanted, false, error) ||
        (sysData && !checkTable(u, QStringLiteral("SysData"), {QStringLiteral("Id"), QStringLiteral("SysValue")},
                                true, error)))
        return false;

    // One budget for MExport and SysData together. The extra MiB leaves room for numbers, which
    // value() charges with 8 bytes although SQLite may store them in fewer.
    qint64 budget = fileSize + 1024 * 1024;
    const QByteArray query = QStringLiteral("SELECT Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,"
                                            "Value5,Status,Employee,Device,Created%1 FROM MExport ORDER BY Id LIMIT %2")
                                 .arg(blobs ? QStringLiteral(",BlobData") : QString())
                                 .arg(qint64(maxRows) + 1)
                                 .toUtf8();
    if (!eachRow(
            u, query.constData(),
            [&](sqlite3_stmt* s) {
                TExportRowData r;
                r.Id = sqlite3_column_int64(s, 0);
                r.MOrder = sqlite3_column_int64(s, 1);
                r.DType = sqlite3_column_int(s, 2);
                r.Offset1 = sqlite3_column_int64(s, 3);
                r.Offset2 = sqlite3_column_int64(s, 4);
                // Columns 5 to 9 are Value1 to Value5. The indexes follow the SELECT above, and
                // BlobData, when asked for, comes last as 14 so that it does not shift the others.
                for (int i = 0; i < 5; ++i)
                    r.Value[i] = value(s, 5 + i, budget);
                r.Status = value(s, 10, budget);
                r.Employee = value(s, 11, budget);
                r.Device = value(s, 12, budget);
                r.Created = value(s, 13, budget);
                QByteArray blob;
                if (blobs)
                    blob = value(s, 14, budget).toByteArray();
                // Tested once after all columns and before the append, so a row with values cut
                // off by the budget is not handed out.
                if (budget < 0) {
                    *error = QStringLiteral("the rows of the upload are larger than the file");
                    return false;
                }
                rows.append(r);
                if (blobs)
                    blobs->append(blob);
                return true;
            },
            error, QStringLiteral("no export queue: ")))
        return false;
    if (sysData) {
        const char* sql = "SELECT Id,SysValue FROM SysData WHERE SysValue IS NOT NULL LIMIT 1000";
        // checkTable accepts a missing SysData, so its existence is looked up here before the
        // SELECT, which would otherwise fail on an upload without that table.
        bool haveSysData = false;
        eachRow(
            u, "SELECT 1 FROM sqlite_schema WHERE name='SysData' COLLATE NOCASE",
            [&](sqlite3_stmt*) {
                haveSysData = true;
                return true;
            },
            error);
        if (haveSysData && !eachRow(
                               u, sql,
                               [&](sqlite3_stmt* s) {
                                   const QVariant v = value(s, 1, budget);
                                   if (budget < 0) {
                                       *error = QStringLiteral("the rows of the upload are larger than the file");
                                       return false;
                                   }
                                   // When an Id occurs more than once, the row read last replaces
                                   // the earlier one.
                                   sysData->insert(sqlite3_column_int(s, 0), v.toString());
                                   return true;
                               },
                               error))
            return false;
    }
    return true;
}
