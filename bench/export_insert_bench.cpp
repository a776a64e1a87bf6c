// Filling MExport of an export database with N rows, four ways:
//   1. SQLInsert, one statement (one implicit transaction) per row
//   2. SQLInsert, all rows in one transaction
//   3. INSERT ... SELECT from the work database through ATTACH (one statement)
//   reference: the SQLite C API with one prepared statement and bound values in one
//   transaction, the fastest plain way to insert rows one by one.
//   reference: the same statement texts as 2, prepared and run one by one through the
//   bare C API in one transaction (what SQLite itself needs for them; 2 / this is the
//   data layer's overhead).
// Usage: bench_export_insert [N]   (default 100000)
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

struct Row {
    int order, dtype, offset1, offset2;
    QString values[5];
};

Row makeRow(int i) {
    Row r{i % 500, 100 + i % 40, i % 7, i % 3, {}};
    for (int v = 0; v < 5; ++v)
        r.values[v] = QStringLiteral("Wert %1/%2 O'Brien & Co").arg(i).arg(v);
    return r;
}

QString valuesOf(TMobileDB& db, const Row& r) {
    QString s = QStringLiteral("%1,%2,%3,%4").arg(r.order).arg(r.dtype).arg(r.offset1).arg(r.offset2);
    for (const QString& v : r.values)
        s += QLatin1Char(',') + db.SQLQuotedString(v);
    return s + QStringLiteral(",'1',") + db.SQLNow() + QStringLiteral(",7,42");
}

const QString kFields = QStringLiteral("MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,Created,"
                                       "Employee,Device");

bool freshExportDB(TMobileDB& db, const QString& file, bool crashSafe) {
    db.Disconnect();
    for (const char* suffix : {"", "-wal", "-journal"})
        QFile::remove(file + QLatin1String(suffix));
    db.SetDataSource(file);
    db.SetCrashSafe(crashSafe);
    return db.CreateExportDB();
}

double runSQLInsert(const QString& file, int n, bool oneTransaction, bool crashSafe) {
    TMobileDB db;
    if (!freshExportDB(db, file, crashSafe))
        return -1;
    QElapsedTimer t;
    t.start();
    if (oneTransaction && !db.BeginTransaction())
        return -1;
    for (int i = 0; i < n; ++i)
        if (!db.SQLInsert(QStringLiteral("MExport"), kFields, valuesOf(db, makeRow(i)))) {
            std::fprintf(stderr, "%s\n", qPrintable(db.SQLErrorMsg()));
            return -1;
        }
    if (oneTransaction && !db.CommitTransaction())
        return -1;
    if (!db.Disconnect())
        return -1;
    return double(t.nsecsElapsed()) / 1e9;
}

double runAttach(const QString& source, const QString& file, int n) {
    TMobileDB db;
    if (!freshExportDB(db, file, false))
        return -1;
    QElapsedTimer t;
    t.start();
    const bool ok =
        db.ExecSQLStatement(QStringLiteral("ATTACH DATABASE %1 AS W").arg(db.SQLQuotedString(source))) &&
        db.ExecSQLStatement(QStringLiteral("INSERT INTO MExport(%1) SELECT %1 FROM W.MExport").arg(kFields)) &&
        db.GetRecordsAffected() == n && db.ExecSQLStatement(QStringLiteral("DETACH DATABASE W")) && db.Disconnect();
    if (!ok)
        std::fprintf(stderr, "%s\n", qPrintable(db.SQLErrorMsg()));
    return ok ? double(t.nsecsElapsed()) / 1e9 : -1;
}

double runReference(const QString& file, int n) {
    {
        TMobileDB db;
        if (!freshExportDB(db, file, false) || !db.Disconnect())
            return -1;
    }
    QElapsedTimer t;
    t.start();
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_exec(h, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=0; PRAGMA locking_mode=EXCLUSIVE; BEGIN", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    const QByteArray sql =
        QStringLiteral("INSERT INTO MExport(%1) VALUES(?,?,?,?,?,?,?,?,?,'1',DATETIME('now','localtime'),7,42)")
            .arg(kFields)
            .toUtf8();
    sqlite3_prepare_v2(h, sql.constData(), -1, &st, nullptr);
    bool ok = st != nullptr;
    for (int i = 0; ok && i < n; ++i) {
        const Row r = makeRow(i);
        sqlite3_bind_int(st, 1, r.order);
        sqlite3_bind_int(st, 2, r.dtype);
        sqlite3_bind_int(st, 3, r.offset1);
        sqlite3_bind_int(st, 4, r.offset2);
        for (int v = 0; v < 5; ++v) {
            const QByteArray text = r.values[v].toUtf8();
            sqlite3_bind_text(st, 5 + v, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok ? double(t.nsecsElapsed()) / 1e9 : -1;
}

// The layer's own share: the very statement texts SQLInsert sends (values quoted by
// the layer, built the same way), run through the bare C API (prepare, step, finalize)
// with the export database's fast pragmas, in one transaction.
double runBareText(const QString& file, int n) {
    {
        TMobileDB db;
        if (!freshExportDB(db, file, false) || !db.Disconnect())
            return -1;
    }
    TMobileDB quoting; // not connected: only quotes values
    QElapsedTimer t;
    t.start();
    sqlite3* h = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return -1;
    sqlite3_exec(h, "PRAGMA journal_mode=MEMORY; PRAGMA synchronous=0; PRAGMA locking_mode=EXCLUSIVE; BEGIN", nullptr,
                 nullptr, nullptr);
    bool ok = true;
    for (int i = 0; ok && i < n; ++i) {
        const QByteArray sql = (QStringLiteral("INSERT INTO MExport(") + kFields + QStringLiteral(")\r\nVALUES(") +
                                valuesOf(quoting, makeRow(i)) + QLatin1Char(')'))
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        ok = sqlite3_prepare_v2(h, sql.constData(), int(sql.size()), &st, nullptr) == SQLITE_OK &&
             sqlite3_step(st) == SQLITE_DONE;
        sqlite3_finalize(st);
    }
    ok = ok && sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(h);
    return ok ? double(t.nsecsElapsed()) / 1e9 : -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("work.sdb"));
    const QString target = dir.filePath(QStringLiteral("export.sdb"));

    // The work database whose queue the ATTACH variant copies.
    {
        TMobileDB work(source);
        if (!work.CreateWorkDB() || !work.BeginTransaction())
            return 1;
        for (int i = 0; i < n; ++i)
            work.SQLInsert(QStringLiteral("MExport"), kFields, valuesOf(work, makeRow(i)));
        if (!work.CommitTransaction() || !work.Disconnect())
            return 1;
    }

    struct Result {
        const char* name;
        double seconds;
    };
    const Result results[] = {
        {"SQLInsert, one statement each (export db, fast)", runSQLInsert(target, n, false, false)},
        {"SQLInsert, one statement each (crash-safe WAL)", runSQLInsert(target, n, false, true)},
        {"SQLInsert, one transaction (export db, fast)", runSQLInsert(target, n, true, false)},
        {"INSERT ... SELECT through ATTACH", runAttach(source, target, n)},
        {"reference: C API, prepared + bound, one txn", runReference(target, n)},
        {"reference: same texts, bare C API, one txn", runBareText(target, n)},
    };
    const double base = results[0].seconds;
    std::printf("MExport insert, N=%d rows\n", n);
    std::printf("%-50s %10s %14s %10s\n", "method", "seconds", "rows/s", "x base");
    for (const Result& r : results) {
        if (r.seconds < 0) {
            std::printf("%-50s %10s\n", r.name, "FAILED");
            continue;
        }
        std::printf("%-50s %10.3f %14.0f %10.1f\n", r.name, r.seconds, n / r.seconds, base / r.seconds);
    }
    return 0;
}
