// Taking over a downloaded import database: ExecImportData on an import with
// 10,000 orders and 300 screens (checks that it is this device's and can show a
// start screen, puts it in place, syncs the device's order states into it, reads
// its system values, cleans the queue) against the bare work: cp of the file into
// place plus one UPDATE ... SELECT of the same order states through ATTACH. Both on
// the same files, in turns; prints the medians and the ratio.
// Usage: bench_core_importtakeover [runs] [orders] [synced orders]   (7, 10000, 2000)
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"
#include "support/importfixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sqlite3.h>
#include <vector>

#include "bench/benchsupport.h"

namespace {

using Bench::Median;

constexpr int kDevice = 77;


bool Exec(sqlite3* db, const QString& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), error ? error : "?");
    sqlite3_free(error);
    return false;
}

// An import for the device: a start screen, 300 further screens of 6 elements
// each, and the orders.
bool BuildImport(const QString& file, int orders) {
    TImportFixture fx;
    fx.SetSysValue(1, QString::number(kDevice));
    fx.SetSysValue(5, QStringLiteral("4711"));
    TDefinitionRow list;
    list.CType = 2900;
    list.Params = {QStringLiteral("Align=Client")};
    fx.AddDefinition(list);
    for (int i = 0; i < 8; ++i) {
        TDefinitionRow item;
        item.CType = 3100 + i;
        item.Params = {QStringLiteral("Parent=2900"), QStringLiteral("Text=Eintrag %1").arg(i)};
        fx.AddDefinition(item);
    }
    for (int mask = 1; mask <= 300; ++mask) {
        for (int e = 0; e < 6; ++e) {
            TDefinitionRow row;
            row.Application = 1 + mask % 3;
            row.Mask = mask;
            row.CType = e == 0 ? 2900 : 3100 + e;
            row.Params = {e == 0 ? QStringLiteral("Align=Client") : QStringLiteral("Parent=2900"),
                          QStringLiteral("Text=#T%1#").arg(e), QStringLiteral("DType=%1").arg(10 + e)};
            row.Texts[0] = {QStringLiteral("T%1=Beschriftung %2 auf Seite %3").arg(e).arg(e).arg(mask)};
            fx.AddDefinition(row);
        }
    }
    for (int i = 1; i <= orders; ++i)
        fx.AddRow(QStringLiteral("MOrder"), {{QStringLiteral("Id"), QString::number(i)},
                                             {QStringLiteral("Name"), QStringLiteral("Störung Heizung")},
                                             {QStringLiteral("OrderNr"), QStringLiteral("ST-%1").arg(i)},
                                             {QStringLiteral("Scenario"), QStringLiteral("3000")},
                                             {QStringLiteral("Status1"), QStringLiteral("1")},
                                             {QStringLiteral("LocationStreet"), QStringLiteral("Straße %1").arg(i % 97)},
                                             {QStringLiteral("LocationHNr"), QString::number(i % 50 + 1)},
                                             {QStringLiteral("LocationTown"), QStringLiteral("Ort %1").arg(i % 10)}});
    QString error;
    if (!fx.Build(file, &error)) {
        std::fprintf(stderr, "import: %s\n", qPrintable(error));
        return false;
    }
    return true;
}

// Order states the device holds (MData DType 1) for the first `synced` orders.
bool AddOrderStates(const QString& work, int synced) {
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(work).constData(), &db) != SQLITE_OK)
        return false;
    const bool ok = Exec(db, QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<%1) "
                                            "INSERT INTO MData(MOrder,DType,Offset1,Offset2,Value1,Status) "
                                            "SELECT i,1,0,0,'5','1' FROM n")
                                 .arg(synced));
    sqlite3_close(db);
    return ok;
}

// One take-over by the application object: ms, -1 on failure.
double Ours(const QString& dir, const QString& import, int synced) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (!QFile::copy(import, dir + QStringLiteral("/import.sdb")))
        return -1;
    {
        TMAppObject app(dir);
        app.SetSleeper(std::make_shared<TNoSleeper>());
        if (app.InitDB() < 1)
            return -1;
        app.DB0->Disconnect();
        app.DB1->Disconnect();
    }
    if (!AddOrderStates(dir + QStringLiteral("/work.sdb"), synced) ||
        !QFile::copy(import, dir + QStringLiteral("/import.sdb_")))
        return -1;
    TMAppObject app(dir);
    app.SetSleeper(std::make_shared<TNoSleeper>());
    if (app.InitDB() < 3) {
        std::fprintf(stderr, "the device is not ready\n");
        return -1;
    }
    // The downloaded file comes fresh from the disk as after a download.
    QElapsedTimer t;
    t.start();
    const bool ok = app.ExecImportData();
    const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
    if (!ok || QFile::exists(dir + QStringLiteral("/import.sdb_"))) {
        std::fprintf(stderr, "ExecImportData failed\n");
        return -1;
    }
    return ms;
}

// The bare work: cp, then the same order states through ATTACH.
double Bare(const QString& dir, const QString& import, int synced) {
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    const QString work = dir + QStringLiteral("/work.sdb");
    {
        TMobileDB w(work);
        if (!w.CreateWorkDB())
            return -1;
        w.Disconnect();
    }
    if (!AddOrderStates(work, synced) || !QFile::copy(import, dir + QStringLiteral("/import.sdb_")))
        return -1;
    QElapsedTimer t;
    t.start();
    if (QProcess::execute(QStringLiteral("cp"), {dir + QStringLiteral("/import.sdb_"), dir + QStringLiteral("/import.sdb")}) != 0)
        return -1;
    QFile::remove(dir + QStringLiteral("/import.sdb_"));
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(dir + QStringLiteral("/import.sdb")).constData(), &db) != SQLITE_OK)
        return -1;
    bool ok = Exec(db, QStringLiteral("ATTACH '%1' AS w").arg(work)) && Exec(db, QStringLiteral("BEGIN")) &&
              Exec(db, QStringLiteral("UPDATE MOrder SET Status1=(SELECT Value1 FROM w.MData WHERE MData.MOrder=MOrder.Id "
                                      "AND DType=1) WHERE Id IN (SELECT MOrder FROM w.MData WHERE DType=1)")) &&
              Exec(db, QStringLiteral("COMMIT"));
    sqlite3_close(db);
    return ok ? static_cast<double>(t.nsecsElapsed()) / 1e6 : -1;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int orders = argc > 2 ? std::max(1, atoi(argv[2])) : 10000;
    const int synced = argc > 3 ? std::max(0, atoi(argv[3])) : 2000;
    QTemporaryDir tmp;
    const QString import = tmp.filePath(QStringLiteral("source.sdb"));
    if (!BuildImport(import, orders))
        return 1;
    std::vector<double> ours, bare;
    for (int i = 0; i < runs; ++i) {
        const double b = Bare(tmp.filePath(QStringLiteral("bare")), import, synced);
        const double o = Ours(tmp.filePath(QStringLiteral("ours")), import, synced);
        if (b < 0 || o < 0)
            return 1;
        bare.push_back(b);
        ours.push_back(o);
    }
    const double mo = Median(ours), mb = Median(bare);
    std::printf("import take-over: %d orders, 300 screens, %d order states synced, %.1f MB, median of %d\n", orders,
                synced, static_cast<double>(QFile(import).size()) / 1e6, runs);
    std::printf("  ExecImportData     %8.1f ms\n  cp + ATTACH        %8.1f ms\n  ratio              %8.2fx\n", mo, mb,
                mo / mb);
    return 0;
}
