// SetMData on a work database that already holds 100,000 rows in MData and in
// MExport, against the bare SQLite C API doing the same work with the same pragmas
// (exclusive locking, write-ahead log, synchronous NORMAL): in one transaction,
// look the key up, update or insert MData, insert the MExport row.
// Usage: bench_core_setmdata [calls]   (default 3000)
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>

namespace {

// Applies to MData and MExport separately, so a prefilled database holds 200,000 rows. Both runs
// use the same number, which keeps their table sizes comparable.
constexpr int PrefillRows = 100000;

bool Exec(sqlite3* db, const char* sql) {
    char* err = nullptr;
    // On failure SQLite allocates the message text, so it has to be released with sqlite3_free
    // once printed.
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, err);
        sqlite3_free(err);
        return false;
    }
    return true;
}

// Fills MData and MExport of a work database with PrefillRows rows each (orders 1..1000).
bool Prefill(const QString& file) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    // One transaction spans all inserts; without it each of the 200,000 rows would be committed on
    // its own.
    bool ok = Exec(db, "BEGIN");
    sqlite3_stmt* data = nullptr;
    sqlite3_stmt* queue = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO MData(MOrder,DType,Offset1,Offset2,Value1,Value2,Status) VALUES(?,?,?,0,?,?,'1')",
                       -1, &data, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO MExport(MOrder,DType,Offset1,Offset2,Value1,Value2,Status,Employee,Device,Created) "
                       "VALUES(?,?,?,0,?,?,'1',5,77,DATETIME('now','localtime'))",
                       -1, &queue, nullptr);
    for (int i = 0; ok && i < PrefillRows; ++i) {
        // Both statements take the same five parameters in the same order, so one set of binds
        // serves both tables.
        for (sqlite3_stmt* s : {data, queue}) {
            sqlite3_bind_int(s, 1, 1 + i % 1000);
            sqlite3_bind_int(s, 2, 100 + (i / 1000) % 50);
            // Offset1 keeps the keys distinct, because the DType values repeat after 50,000 rows:
            // i = 1234 and i = 51234 both give order 235 and DType 101, but Offset1 0 and 1.
            sqlite3_bind_int(s, 3, i / 50000);
            sqlite3_bind_text(s, 4, "Vorhandener Wert", -1, SQLITE_STATIC);
            sqlite3_bind_text(s, 5, "zweiter Wert", -1, SQLITE_STATIC);
            // The step stands left of the && so that it runs even when ok is already false; a
            // failure in the first table is still remembered after the second succeeds.
            ok = sqlite3_step(s) == SQLITE_DONE && ok;
            sqlite3_reset(s);
        }
    }
    sqlite3_finalize(data);
    sqlite3_finalize(queue);
    // COMMIT is also executed after a failed insert, which ends the transaction before the close;
    // the result is still false.
    ok = Exec(db, "COMMIT") && ok;
    sqlite3_close(db);
    return ok;
}

// Call i writes order 2001 + i % 50, DType 10 + i % 7 (half new keys, half updates).
double RunSetMData(const QString& dataDir, int calls) {
    TMAppObject app(dataDir);
    app.SetSleeper(std::make_shared<TNoSleeper>());
    if (app.InitDB() < 1)
        return -1;
    // Prefill writes through a connection of its own, which an exclusive lock held by DB0 would
    // block.
    app.DB0->Disconnect();
    if (!Prefill(app.DBDataPath + "work.sdb"))
        return -1;
    app.DB0->Connect();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        // Order and Offset1 reach SetMData through the object's fields, so they must be set before
        // each call; only DType and the values are arguments.
        app.MOrder = 2001 + i % 50;
        app.Offset1 = (i / 350) % 2;
        if (!app.SetMData(20 + i % 7, QStringLiteral("Wert %1").arg(i), QStringLiteral("O'Brien & Co"))) {
            std::fprintf(stderr, "SetMData failed: %s\n", qPrintable(app.DB0->SQLErrorMsg()));
            return -1;
        }
    }
    // Read before Disconnect, so closing the database is not part of the figure. RunBare does the
    // same.
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    app.DB0->Disconnect();
    return ms;
}

double RunBare(const QString& file, int calls) {
    {
        TMobileDB builder(file);
        if (!builder.CreateWorkDB())
            return -1;
        builder.Disconnect();
    }
    if (!Prefill(file))
        return -1;
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return -1;
    // Set before WAL is entered, so SQLite can keep the WAL index in its own memory instead of a
    // shared-memory file.
    Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, "PRAGMA synchronous=NORMAL");
    sqlite3_stmt *find = nullptr, *update = nullptr, *insert = nullptr, *queue = nullptr;
    sqlite3_prepare_v2(db, "SELECT Id FROM MData WHERE MOrder=? AND DType=? AND Offset1=? AND Offset2=0", -1, &find,
                       nullptr);
    sqlite3_prepare_v2(db, "UPDATE MData SET Value1=?,Value2=?,Status='1' WHERE Id=?", -1, &update, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO MData(MOrder,DType,Offset1,Offset2,Value1,Value2,Status) VALUES(?,?,?,0,?,?,'1')",
                       -1, &insert, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO MExport(MOrder,DType,Offset1,Offset2,Value1,Value2,Status,Employee,Device,Created) "
                       "VALUES(?,?,?,0,?,?,'1',5,77,DATETIME('now','localtime'))",
                       -1, &queue, nullptr);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < calls; ++i) {
        // 50 orders and 7 DTypes give 350 different pairs, and Offset1 flips after each 350 calls,
        // so keys repeat after 700 calls: call 700 has the key of call 0 (2001, 20, 0). With 3000
        // calls, 700 insert and 2300 update. Orders from 2001 never meet the prefilled 1 to 1000.
        const int order = 2001 + i % 50, dType = 20 + i % 7, offset1 = (i / 350) % 2;
        const QByteArray v1 = QStringLiteral("Wert %1").arg(i).toUtf8();
        const char* v2 = "O'Brien & Co";
        Exec(db, "BEGIN");
        sqlite3_bind_int(find, 1, order);
        sqlite3_bind_int(find, 2, dType);
        sqlite3_bind_int(find, 3, offset1);
        if (sqlite3_step(find) == SQLITE_ROW) {
            // SQLITE_TRANSIENT makes SQLite copy the text, as v1 is destroyed at the end of each
            // pass while the binding remains.
            sqlite3_bind_text(update, 1, v1.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(update, 2, v2, -1, SQLITE_STATIC);
            // The Id comes from the current row of find, so find may be reset only after this.
            sqlite3_bind_int64(update, 3, sqlite3_column_int64(find, 0));
            sqlite3_step(update);
            sqlite3_reset(update);
        } else {
            sqlite3_bind_int(insert, 1, order);
            sqlite3_bind_int(insert, 2, dType);
            sqlite3_bind_int(insert, 3, offset1);
            sqlite3_bind_text(insert, 4, v1.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, v2, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        // Ends the read before COMMIT and readies the statement for the next key, whichever branch
        // ran.
        sqlite3_reset(find);
        sqlite3_bind_int(queue, 1, order);
        sqlite3_bind_int(queue, 2, dType);
        sqlite3_bind_int(queue, 3, offset1);
        sqlite3_bind_text(queue, 4, v1.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(queue, 5, v2, -1, SQLITE_STATIC);
        sqlite3_step(queue);
        sqlite3_reset(queue);
        Exec(db, "COMMIT");
    }
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    for (sqlite3_stmt* s : {find, update, insert, queue})
        sqlite3_finalize(s);
    sqlite3_close(db);
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number gives 0 from atoi, which is raised to 1, so the per-call division
    // below never divides by zero.
    const int calls = argc > 1 ? std::max(1, atoi(argv[1])) : 3000;
    QTemporaryDir dir;
    const double ours = RunSetMData(dir.filePath("app"), calls);
    const double bare = RunBare(dir.filePath("bare.sdb"), calls);
    if (ours < 0 || bare < 0) {
        std::fprintf(stderr, "benchmark setup failed\n");
        return 1;
    }
    std::printf("SetMData, %d calls on %d+%d rows\n", calls, PrefillRows, PrefillRows);
    // Milliseconds times 1000 over calls: 150 ms for 3000 calls is 50 us each.
    std::printf("  SetMData          %9.1f ms  %7.1f us/call\n", ours, ours * 1000 / calls);
    std::printf("  bare SQLite       %9.1f ms  %7.1f us/call\n", bare, bare * 1000 / calls);
    std::printf("  ratio SetMData / bare: %.2f\n", ours / bare);
    return 0;
}
