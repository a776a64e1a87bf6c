// A full disk: the data folder on a small file system of its own that the test
// fills up. Whatever the save, the store, the fresh start, the repair and the
// start-up then try, every queued value and file is still there once space is back.
// Needs the right to mount a small tmpfs (root); skipped otherwise.
#include "common/zlib.h"
#include "core/fileops.h"
#include "coretestenv.h"

#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

struct TSmallDisk {
    QTemporaryDir Mount;
    bool Mounted = false;
    explicit TSmallDisk(int kb) {
        Mounted = QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(kb), "tmpfs",
                                              Mount.path()}) == 0;
    }
    ~TSmallDisk() {
        if (Mounted)
            QProcess::execute("umount", {"-l", Mount.path()});
    }
    QString Filler() const { return Mount.path() + "/filler"; }
    // Writes the filler until not a byte more fits.
    bool Fill() {
        QFile f(Filler());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        const QByteArray block(4096, 'f');
        while (f.write(block) == block.size()) {
        }
        while (f.write("f", 1) == 1) {
        }
        return true;
    }
    void Free() { QFile::remove(Filler()); }
};

} // namespace

class FullDiskTest : public QObject {
    Q_OBJECT
private slots:
    void nothingQueuedIsLostOnAFullDisk() {
        TSmallDisk disk(4096);
        if (!disk.Mounted)
            QSKIP("no small file system of its own (mounting a tmpfs needs root)");
        TCoreTestEnv env;
        env.App.reset();
        env.App = std::make_unique<TMAppObject>(disk.Mount.path() + "/data");
        env.App->SetFormHost(&env.Host);
        env.App->SetSleeper(env.Sleeper);
        TImportFixture fx;
        fx.SetSysValue(7, "12");
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 5;
        const QString photo = env.App->FotoPath + "260102120000.jpg";
        {
            QFile f(photo);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(20000, 'p')) == 20000);
        }
        QVERIFY(env.App->SetMData(55, photo));
        for (int i = 0; i < 5; ++i)
            QVERIFY(env.App->SetMData(11 + i, QString("Wert %1").arg(i)));
        QVERIFY(env.App->DataSave(true, false));
        const QStringList queued = env.Col(env.WorkDB(), "SELECT Value1 FROM MExport ORDER BY Id");
        QCOMPARE(queued.size(), 6);

        QVERIFY(disk.Fill());
        // One execution's stores: refused as a whole, with the engine's "full" code.
        QVERIFY(env.App->BeginStoreBatch());
        env.App->SetMData(20, "kurz");
        QVERIFY(!env.App->SetMData(21, QString(200000, 'x')));
        QVERIFY(!env.App->CommitStoreBatch());
        QCOMPARE(env.App->StoreBatchErrorCode() & 0xff, 13);
        // The save says so and deletes nothing. (Each step fills up again what the
        // step before gave back, a rolled-back journal for one.)
        QVERIFY(disk.Fill());
        // A copy or compressed copy on the full disk fails instead of leaving a short file.
        QVERIFY(!CompressFileTo(env.WorkDB(), env.App->DBDataPath2 + "probe.sdb"));
        QVERIFY(!CopyFileAtomic(env.WorkDB(), env.App->DBDataPath2 + "probe.sdb"));
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "probe.sdb"));
        QVERIFY(!env.App->DataSave(true, false));
        QVERIFY(env.Host.Texts().contains("Beim Sichern der Datenbank ist ein Fehler aufgetreten!"));
        // The fresh start cannot store a copy: it changes nothing.
        QVERIFY(disk.Fill());
        QCOMPARE(env.App->ChangeDB(-1), -2);
        // The repair cannot build a new database: the old one stays the work database.
        QVERIFY(disk.Fill());
        QVERIFY(!env.App->RepairDB());
        QVERIFY(QFile::exists(env.WorkDB()));
        // A start-up on the full disk replaces nothing either.
        QVERIFY(disk.Fill());
        env.App->InitDB();
        QVERIFY(QFile::exists(env.WorkDB()));
        QVERIFY(QFile::exists(photo));

        disk.Free();
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1 FROM MExport ORDER BY Id"), queued);
        QCOMPARE(env.App->InitDB(), 4);
        env.App->MOrder = 5;
        QVERIFY(env.App->SetMData(20, "danach"));
        QVERIFY(env.App->DataSave(true, false));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1 FROM MExport ORDER BY Id"), queued + QStringList{"danach"});
        QVERIFY(QFile::exists(photo));
        env.App.reset(); // nothing of the file system stays open for the unmount
    }
};

QObject* NewFullDiskTest() {
    return new FullDiskTest;
}

#include "fulldisk_test.moc"
