// Building the export database of a transfer cycle from N queued rows (default
// 100,000): the cycle's build (export database created, work copy attached, every
// value converted as the export holds it in one INSERT ... SELECT, one transaction,
// renamed into place) against a bare INSERT ... SELECT of the plain columns through
// ATTACH into an export database created beforehand, on the same data. Prints both
// times and the ratio.
// Usage: bench_net_exportdb [N]
#include "core/mappobject.h"
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

const char* kColumns =
    "Id,MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Value4,Value5,Status,Employee,Device,Created";

bool Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s\n", error ? error : "?");
    sqlite3_free(error);
    return false;
}

// A work database copy with n queue rows.
bool MakeQueue(const QString& file, int n) {
    {
        TMobileDB work(file);
        if (!work.CreateWorkDB())
            return false;
        work.Disconnect();
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(file).constData(), &db) != SQLITE_OK)
        return false;
    const QByteArray sql =
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                       "INSERT INTO MExport(%2) SELECT i, i%500, 10+i%40, i%7, i%3, 'Wert '||i||' O''Brien & Co', "
                       "'Zweiter Wert '||i, NULL, 'Text mit Umlaut äöü '||i, NULL, '1', 7, 42, "
                       "datetime('now','-'||(i%1000)||' minutes') FROM n")
            .arg(n)
            .arg(QString::fromLatin1(kColumns))
            .toUtf8();
    const bool ok = Exec(db, sql.constData());
    sqlite3_close(db);
    return ok;
}

bool FreshExport(const QString& file) {
    for (const char* suffix : {"", "-wal", "-journal", "-shm"})
        QFile::remove(file + QLatin1String(suffix));
    TMobileDB e(file);
    const bool ok = e.CreateExportDB();
    e.Disconnect();
    return ok;
}

long long Count(const QString& file) {
    TMobileDB db(file);
    db.Connect();
    const long long n = db.ExecSQLScalar(QStringLiteral("SELECT count(*) FROM MExport")).toLongLong();
    db.Disconnect();
    return n;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    QTemporaryDir dir;
    const QString copy = dir.filePath("export.sdb_");
    const QString exportFile = dir.filePath("export.sdb");
    if (!MakeQueue(copy, n)) {
        std::fprintf(stderr, "cannot build the queue\n");
        return 1;
    }

    // The cycle's way: the export database built from the copy as a transfer builds it
    // (file created, copy attached, every value converted as the export holds it, one
    // transaction, renamed into place when complete).
    for (const char* suffix : {"", "-wal", "-journal", "-shm"})
        QFile::remove(exportFile + QLatin1String(suffix));
    QElapsedTimer timer;
    timer.start();
    if (!TMAppObject::BuildExportDB(copy, exportFile, nullptr)) {
        std::fprintf(stderr, "building the export database failed\n");
        return 1;
    }
    const double ours = timer.nsecsElapsed() / 1e6;
    const long long oursRows = Count(exportFile);

    // Reference: one statement through ATTACH.
    if (!FreshExport(exportFile))
        return 1;
    double reference = 0;
    {
        timer.start();
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(exportFile).constData(), &db);
        const QByteArray attach = "ATTACH DATABASE '" + QFile::encodeName(copy) + "' AS w";
        const QByteArray insert =
            QByteArray("INSERT INTO MExport(") + kColumns + ") SELECT " + kColumns + " FROM w.MExport";
        const bool ok = Exec(db, attach.constData()) && Exec(db, insert.constData());
        sqlite3_close(db);
        reference = timer.nsecsElapsed() / 1e6;
        if (!ok)
            return 1;
    }
    const long long referenceRows = Count(exportFile);

    std::printf("export database from %d queued rows\n", n);
    std::printf("  cycle build (created, converted, 1 txn): %9.1f ms  (%lld rows)\n", ours, oursRows);
    std::printf("  INSERT ... SELECT through ATTACH:        %9.1f ms  (%lld rows)\n", reference, referenceRows);
    std::printf("  ratio: %.2fx (goal <= 1.5x)\n", reference > 0 ? ours / reference : 0.0);
    return oursRows == referenceRows ? 0 : 1;
}
