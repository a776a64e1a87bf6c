// One program instance per data folder: a second application object on a folder
// another one holds opens, writes, moves and deletes nothing there, also when it is
// asked to start afresh; the lock of a killed holder is taken over by the next
// start; re-commissioning keeps a complete copy or refuses.
#include "common/zlib.h"
#include "core/instancelock.h"
#include "coretestenv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <csignal>

namespace {

// Every file below folder with its size and content hash.
QMap<QString, QByteArray> Snapshot(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        QByteArray digest = "<unreadable>";
        if (f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        files.insert(QDir(folder).relativeFilePath(path), digest);
    }
    return files;
}

// The queue rows of a compressed stored work database.
QStringList StoredQueue(const QString& file) {
    QTemporaryDir tmp;
    const QString plain = tmp.filePath("w.sdb");
    if (!DecompressFileTo(file, plain))
        return {"<damaged>"};
    return QueryColumn(plain, "SELECT Value1 FROM MExport ORDER BY Id");
}

} // namespace

class InstanceTest : public QObject {
    Q_OBJECT
private slots:
    // The second object is what a second program start builds; everything it is
    // asked to do (the start-up, the fresh start its error screen offers, a repair,
    // a save, a transfer) leaves the first one's folder exactly as it was.
    void secondInstanceTouchesNothing() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        env.App->MOrder = 7;
        for (int i = 0; i < 20; ++i)
            QVERIFY(env.App->SetMData(1000 + i, QString("wert %1").arg(i)));
        // The first instance is in the middle of its work: connected, its latest
        // commits in the write-ahead log.
        QVERIFY(env.App->DB0->Connected());
        QVERIFY(QFileInfo(env.WorkDB() + "-wal").size() > 0);
        const QMap<QString, QByteArray> before = Snapshot(env.App->DBDataPath);

        TRecordingHost host;
        TMAppObject second(env.App->DBDataPath);
        second.SetFormHost(&host);
        second.SetSleeper(env.Sleeper);
        QVERIFY(env.App->OwnsDataFolder());
        QVERIFY(!second.OwnsDataFolder());
        QCOMPARE(second.InitDB(), 0);
        QVERIFY(second.ChangeDB(-1) < 0);
        QVERIFY(!second.RepairDB());
        QVERIFY(!second.DataSave(true, false));
        second.DataTransfer(true);
        QVERIFY(!second.ExecImportData());
        QCOMPARE(second.GetPortalDBs(), QString());
        QCOMPARE(Snapshot(env.App->DBDataPath), before);
        second.SetFormHost(nullptr);

        QCOMPARE(env.App->GetMData(1019, 7, 0, 0), QString("wert 19\n"));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE MOrder=7"), QString("20"));
    }

    // The lock belongs to the holder's open file: when the holder is killed, the
    // file stays behind and the next start takes it over.
    void lockOfAKilledHolderIsTakenOver() {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/";
        QProcess holder;
        // flock takes the lock, then runs the command (which tells its process id
        // once the lock is held); -o: the lock stays with flock itself.
        holder.start("flock", {"-o", TInstanceLock::LockFileName(folder), "sh", "-c", "echo $$; exec sleep 30"});
        QVERIFY(holder.waitForStarted());
        QByteArray out;
        while (!out.contains('\n') && holder.waitForReadyRead(5000))
            out += holder.readAllStandardOutput();
        const qint64 sleeper = out.trimmed().toLongLong();
        QVERIFY(sleeper > 0);
        {
            TMAppObject app(folder);
            QVERIFY(!app.OwnsDataFolder());
        }
        holder.kill();
        QVERIFY(holder.waitForFinished());
        ::kill(static_cast<pid_t>(sleeper), SIGKILL);
        QVERIFY(QFile::exists(TInstanceLock::LockFileName(folder)));
        TMAppObject app(folder);
        QVERIFY(app.OwnsDataFolder());
        QCOMPARE(app.InitDB(), 1);
        TInstanceLock other(folder);
        QVERIFY(!other.TryLock());
    }

    // Another program holds the work database (not a second instance of ours):
    // the fresh start refuses instead of deleting what it cannot read.
    void freshStartRefusesADatabaseHeldElsewhere() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        env.App->MOrder = 7;
        QVERIFY(env.App->SetMData(1000, "gesichert"));
        env.App->DB0->Disconnect();
        // Another process that has written to the file in exclusive locking mode
        // holds it until it ends.
        QProcess other;
        other.start("sqlite3", {env.WorkDB()});
        QVERIFY(other.waitForStarted());
        other.write("PRAGMA locking_mode=EXCLUSIVE;\nUPDATE SysData SET Status=Status WHERE Id=1;\nSELECT 'held';\n");
        QByteArray answer;
        while (!answer.contains("held") && other.waitForReadyRead(5000))
            answer += other.readAll();
        QCOMPARE(answer.trimmed(), QByteArray("exclusive\nheld"));
        QCOMPARE(env.App->ChangeDB(-1), -3);
        QVERIFY(env.Host.Texts().contains(
            "Die mobile Datenbank wird von einem anderen Programm verwendet. Es wurde nichts geändert."));
        other.closeWriteChannel();
        QVERIFY(other.waitForFinished());
        QCOMPARE(env.Val(env.WorkDB(), "SELECT Value1 FROM MExport WHERE DType=1000"), QString("gesichert"));
        QVERIFY(QFile::exists(env.ImportDB()));
    }

    // An import database that another program holds is not taken for a damaged
    // one: the start fails and keeps it (it used to delete it); a damaged one
    // still goes, and the portal sends a new one.
    void busyImportIsKeptDamagedOneGoes() {
        TCoreTestEnv env;
        TImportFixture fx;
        QCOMPARE(env.StartReady(fx), 4);
        env.App->DB0->Disconnect();
        env.App->DB1->Disconnect();
        {
            QProcess other;
            other.start("sqlite3", {env.ImportDB()});
            QVERIFY(other.waitForStarted());
            other.write("PRAGMA locking_mode=EXCLUSIVE;\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
            QByteArray answer;
            while (!answer.contains("held") && other.waitForReadyRead(5000))
                answer += other.readAll();
            QVERIFY(answer.contains("held"));
            env.Reopen();
            QCOMPARE(env.App->InitDB(), 0);
            QVERIFY(QFile::exists(env.ImportDB()));
            other.closeWriteChannel();
            QVERIFY(other.waitForFinished());
        }
        env.Reopen();
        QCOMPARE(env.App->InitDB(), 4);
        env.App->DB0->Disconnect();
        env.App->DB1->Disconnect();
        {
            QFile f(env.ImportDB());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QByteArray(8192, 'x')); // not a database
        }
        env.Reopen();
        QVERIFY(env.App->InitDB() != 4);
        QVERIFY(!QFile::exists(env.ImportDB()));
    }

    // Re-commissioning stores the active database under its configuration number.
    // When that copy cannot be written (here its place is taken) nothing is deleted;
    // once it can, the copy holds the whole queue, the commits still in the
    // write-ahead log included.
    void freshStartKeepsACompleteCopyOrNothing() {
        TCoreTestEnv env;
        TImportFixture fx;
        fx.SetSysValue(7, "12");
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 7;
        QVERIFY(env.App->SetMData(1000, "a"));
        QVERIFY(env.App->SetMData(1001, "b"));
        QVERIFY(QFileInfo(env.WorkDB() + "-wal").size() > 0);

        const QString stored = env.App->DBDataPath2 + "12.sdb";
        QVERIFY(QDir().mkpath(stored + ".new"));
        QCOMPARE(env.App->ChangeDB(-1), -2);
        QVERIFY(env.Host.Texts().contains("Beim Sichern der Datenbank ist ein Fehler aufgetreten!"));
        QVERIFY(QFile::exists(env.ImportDB()));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Value1 FROM MExport ORDER BY Id"), (QStringList{"a", "b"}));
        QVERIFY(!QFile::exists(stored));

        QVERIFY(QDir(stored + ".new").removeRecursively());
        QVERIFY(env.App->SetMData(1002, "c"));
        QVERIFY(QFileInfo(env.WorkDB() + "-wal").size() > 0);
        QCOMPARE(env.App->ChangeDB(-1), 3);
        QVERIFY(!QFile::exists(env.WorkDB()));
        QCOMPARE(StoredQueue(stored), (QStringList{"a", "b", "c"}));

        // Set up anew with the same configuration number: the next fresh start keeps
        // the earlier stored database aside instead of replacing it.
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 8;
        QVERIFY(env.App->SetMData(1000, "d"));
        QCOMPARE(env.App->ChangeDB(-1), 3);
        QCOMPARE(StoredQueue(stored), QStringList{"d"});
        const QStringList aside = QDir(env.App->DBDataPath2).entryList({"replaced-*.sdb"}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(StoredQueue(env.App->DBDataPath2 + aside.first()), (QStringList{"a", "b", "c"}));
    }
};

QObject* NewInstanceTest() {
    return new InstanceTest;
}

#include "instance_test.moc"
