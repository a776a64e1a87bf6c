// DataSave of a work database of about 50 MB against copying the same file with
// cp and compressing the copy with zlib at the default level (the minimum work of
// one compressed backup plus the hand-over copy). DataSave compresses once, copies
// the compressed bytes for the tenant copy and the dated backup (each flushed to
// disk before its rename) and copies the work database for the transfer in the
// kernel, as cp does.
// Usage: bench_core_datasave [MB]   (default 50)
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <sqlite3.h>
#include <zlib.h>

namespace {

bool Fill(const QString& file, qint64 bytes) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO MExport(MOrder,DType,Offset1,Offset2,Value1,Value2,Value3,Status,Employee,Device,"
                       "Created) VALUES(?,?,0,0,?,?,?,'1',5,77,DATETIME('now','localtime'))",
                       -1, &s, nullptr);
    const qint64 rows = bytes / 420;
    bool ok = true;
    for (qint64 i = 0; ok && i < rows; ++i) {
        const QByteArray text = QStringLiteral("Messwert %1 Zählerstand %2 Bemerkung des Technikers zum Auftrag %3, "
                                               "Anlage geprüft, Mängel: %4")
                                    .arg(i)
                                    .arg(i * 7919 % 100003)
                                    .arg(i % 997)
                                    .arg(i % 3 ? "keine" : "Dichtung ersetzt")
                                    .toUtf8();
        sqlite3_bind_int64(s, 1, 1 + i % 2000);
        sqlite3_bind_int64(s, 2, 100 + i % 60);
        for (int c = 3; c <= 5; ++c)
            sqlite3_bind_text(s, c, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(s) == SQLITE_DONE;
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return ok;
}

// zlib default level, streamed, from one file to another.
bool ZlibFile(const QString& source, const QString& dest) {
    QFile in(source), out(dest);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK)
        return false;
    QByteArray inBuf(1 << 20, Qt::Uninitialized), outBuf(1 << 20, Qt::Uninitialized);
    int flush = Z_NO_FLUSH;
    do {
        const qint64 n = in.read(inBuf.data(), inBuf.size());
        flush = n <= 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(inBuf.data());
        z.avail_in = static_cast<uInt>(std::max<qint64>(n, 0));
        do {
            z.next_out = reinterpret_cast<Bytef*>(outBuf.data());
            z.avail_out = static_cast<uInt>(outBuf.size());
            deflate(&z, flush);
            out.write(outBuf.constData(), outBuf.size() - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const qint64 mb = argc > 1 ? std::max(1, atoi(argv[1])) : 50;
    QTemporaryDir dir;
    TMAppObject app(dir.filePath("data"));
    app.SetSleeper(std::make_shared<TNoSleeper>());
    if (app.InitDB() < 1)
        return 1;
    const QString work = app.DBDataPath + "work.sdb";
    if (!Fill(work, mb * 1024 * 1024))
        return 1;
    app.License = 4711;
    const qint64 size = QFileInfo(work).size();

    QElapsedTimer t;
    t.start();
    if (!app.DataSave(false, false))
        return 1;
    const double ours = static_cast<double>(t.nsecsElapsed()) / 1e6;

    const QString copy = dir.filePath("cp.sdb");
    t.restart();
    if (QProcess::execute("cp", {work, copy}) != 0 || !ZlibFile(copy, copy + ".z"))
        return 1;
    const double reference = static_cast<double>(t.nsecsElapsed()) / 1e6;

    std::printf("DataSave of a %.1f MB work database\n", static_cast<double>(size) / 1048576.0);
    std::printf("  DataSave            %9.1f ms\n", ours);
    std::printf("  cp + zlib (default) %9.1f ms  (compressed to %.1f MB)\n", reference,
                static_cast<double>(QFileInfo(copy + ".z").size()) / 1048576.0);
    std::printf("  ratio DataSave / (cp + zlib): %.2f\n", ours / reference);
    return 0;
}
