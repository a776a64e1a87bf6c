// The save: backups and their pruning, the tenant without backups, reconciliation
// of the export queue with the portal's file list, and the folder checks of file
// names that come from the portal.
#include "common/zlib.h"
#include "coretestenv.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// Creates the file or replaces its content, and succeeds only if all bytes were accepted. It does
// not create folders, so the target folder must exist.
bool Touch(const QString& file, const QByteArray& content = "x") {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// The tests pass true as DataSave's first argument when they check the queue against the portal's
// lists or the clean-up of the queue, and false when they check backups and old files. Each one
// works in an environment of its own.
class SaveTest : public QObject {
    Q_OBJECT
private slots:
    // Follows one save through its four products: the compressed work.sdb, the tenant's copy of
    // it, a dated backup, and the uncompressed hand-over file export.sdb_.
    void saveWritesCompressedCopyAndHandOver() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        QVERIFY(env.App->DataSave(false, false));
        QFile copy(env.App->DBDataPath2 + "work.sdb");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        const auto plain = DecompressBytes(copy.readAll());
        // A failed check leaves the method at once, so the optional is known to hold a value where
        // it is dereferenced below.
        QVERIFY(plain.has_value());
        QVERIFY(plain->startsWith("SQLite format 3"));
        QCOMPARE(env.App->GetSDCardPath(), env.App->DBDataPath2 + "4711/");
        QVERIFY(QFile::exists(env.App->DBDataPath2 + "4711/work.sdb"));
        // The two files are work.sdb and one dated backup.
        QCOMPARE(QDir(env.App->DBDataPath2 + "4711").entryList({"*.sdb"}, QDir::Files).size(), 2);
        // One compression: the tenant copy and the dated backup hold the same bytes,
        // the hand-over copy is the work database itself, and no temporary file stays.
        QFile tenant(env.App->DBDataPath2 + "4711/work.sdb");
        QVERIFY(tenant.open(QIODevice::ReadOnly));
        // The earlier readAll left the position at the end of the file; without going back this
        // read would be empty and the comparisons below would fail.
        QVERIFY(copy.seek(0));
        const QByteArray compressed = copy.readAll();
        QCOMPARE(tenant.readAll(), compressed);
        for (const QString& name : QDir(env.App->DBDataPath2 + "4711").entryList({"*.sdb"}, QDir::Files)) {
            QFile backup(env.App->DBDataPath2 + "4711/" + name);
            QVERIFY(backup.open(QIODevice::ReadOnly));
            QCOMPARE(backup.readAll(), compressed);
        }
        QFile work(env.DataPath("work.sdb")), handOver(env.DataPath("export.sdb_"));
        QVERIFY(work.open(QIODevice::ReadOnly) && handOver.open(QIODevice::ReadOnly));
        QCOMPARE(handOver.readAll(), work.readAll());
        QVERIFY(work.seek(0));
        // The unpacked copy must equal the work database as it is now, so the save may not write
        // to the database after copying it.
        QCOMPARE(*plain, work.readAll());
        QVERIFY(QDir(env.App->DBDataPath).entryList({"*.new"}, QDir::Files).isEmpty());
        // Opening the hand-over file and counting rows shows that it is a usable database and not
        // just a file of the right length.
        QCOMPARE(env.Val(env.DataPath("export.sdb_"), "SELECT COUNT(*) FROM SysData"), QString("150"));
        // The save leaves DB0 disconnected; an open connection could still change work.sdb between
        // copying and comparing.
        QVERIFY(!env.App->DB0->Connected());
        // While a transfer runs the hand-over copy stays as it is.
        QVERIFY(QFile::remove(env.DataPath("export.sdb_")));
        // The hand-over file was removed beforehand, so its absence after this save proves that it
        // was not rewritten. The save itself still has to report success.
        env.App->TransferWorking = true;
        QVERIFY(env.App->DataSave(false, false));
        QVERIFY(!QFile::exists(env.DataPath("export.sdb_")));
    }

    // For tenant 106 both the compressed copy and the tenant folder must be missing, while the
    // hand-over file is still produced because the transfer depends on it.
    void tenant106KeepsNoBackups() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(TImportFixture(), 77, 106), 4);
        QVERIFY(env.App->DataSave(false, false));
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "work.sdb"));
        QVERIFY(!QDir(env.App->DBDataPath2 + "106").exists());
        QVERIFY(QFile::exists(env.DataPath("export.sdb_")));
    }

    void backupsArePrunedTo101Names_data() {
        QTest::addColumn<double>("newestAge"); // days
        QTest::addColumn<int>("remaining");
        // 150 prepared files, the backup made by this save and work.sdb make 152 names; 51 of them
        // have to go. work.sdb is one of the 101 that remain, which leaves 100 dated backups.
        QTest::newRow("150 older than a day") << 2.0 << 101;
        // Backups of the last day do not count against the limit, so all 152 names stay.
        QTest::newRow("150 of the last day") << 0.0001 << 152;
    }
    void backupsArePrunedTo101Names() {
        QFETCH(double, newestAge);
        QFETCH(int, remaining);
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        const QString folder = env.App->DBDataPath2 + "4711/";
        QVERIFY(QDir().mkpath(folder));
        // Steps of 0.01 days spread the old files over ages from 2.0 to 3.49 days, all beyond the
        // one-day mark. Steps of 0.0001 days (8.64 seconds) keep the recent ones within about 22
        // minutes.
        const double step = newestAge > 1 ? 0.01 : 0.0001;
        // The time is taken once, because the same expressions must yield the same file names
        // again in the checks below.
        const TDateTime now = NowDays();
        for (int i = 0; i < 150; ++i)
            QVERIFY(Touch(folder + TMAppObject::GetBackupFileName(now - newestAge - i * step)));
        QVERIFY(env.App->DataSave(false, false));
        const QStringList names = QDir(folder).entryList({"*.sdb"}, QDir::Files, QDir::Name);
        QCOMPARE(names.size(), remaining);
        QVERIFY(names.contains("work.sdb"));
        // Pruning has to start from the oldest end: the youngest prepared file stays in both
        // cases, and the oldest survives only when nothing is pruned.
        QVERIFY(names.contains(TMAppObject::GetBackupFileName(now - newestAge)));
        QCOMPARE(names.contains(TMAppObject::GetBackupFileName(now - newestAge - 149 * step)), remaining > 101);
    }

    // Two digits each for year, month, day, hour, minute and second, then three for milliseconds,
    // so 42 ms becomes 042. The fixed width makes the order by name the order in time. The value
    // passes through a day count, which must not lose the milliseconds.
    void backupNameFormat() {
        QCOMPARE(TMAppObject::GetBackupFileName(DateTimeToDays(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 42)))),
                 QString("240305140709042.sdb"));
    }

    void oldFilesGoButLiveDatabasesAndConfigurationsStay() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        const QDateTime old = QDateTime::currentDateTime().addDays(-40);
        // ReadWrite keeps the content, where WriteOnly would truncate the file; that matters for
        // the import database, which is aged with this helper as well.
        auto age = [&old](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime);
        };
        // 12.sdb and temp.sdb have the same folder, age and content, so only the name can explain
        // why the first stays and the second goes.
        QVERIFY(Touch(env.App->DBDataPath2 + "12.sdb") && age(env.App->DBDataPath2 + "12.sdb"));
        QVERIFY(Touch(env.App->DBDataPath2 + "temp.sdb") && age(env.App->DBDataPath2 + "temp.sdb"));
        QVERIFY(Touch(env.App->FotoPath + "old.jpg") && age(env.App->FotoPath + "old.jpg"));
        QVERIFY(Touch(env.DataPath("stale.sdb")) && age(env.DataPath("stale.sdb")));
        // The live import database is made as old as stale.sdb beside it; age alone must not be
        // enough to remove it.
        QVERIFY(age(env.ImportDB()));
        QVERIFY(env.App->DataSave(false, false));
        QVERIFY(QFile::exists(env.App->DBDataPath2 + "12.sdb"));
        QVERIFY(QFile::exists(env.ImportDB()));
        QVERIFY(!QFile::exists(env.App->DBDataPath2 + "temp.sdb"));
        QVERIFY(!QFile::exists(env.App->FotoPath + "old.jpg"));
        QVERIFY(!QFile::exists(env.DataPath("stale.sdb")));
    }

    // A confirmation is an MBlob row with status 1 whose MId equals the Id of the queue row. It
    // must remove the photo and set Value5 of that row to 2.
    void confirmedFileIsDeletedAndMarked() {
        TCoreTestEnv env;
        const QString photo = env.App->FotoPath + "p1.jpg";
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 12;
        QVERIFY(Touch(photo));
        QVERIFY(env.App->SetMData(55, photo, "pos"));
        // The Id is assigned when the row is stored, so it can be read only after SetMData and
        // before the portal's answer is built from it.
        const QString id = env.Val(env.WorkDB(), "SELECT Id FROM MExport WHERE DType=55");
        // Giving both texts to one arg call replaces them in a single pass, so a percent sign in
        // the path is not taken for a placeholder.
        QVERIFY(env.Exec(env.ImportDB(), QString("INSERT INTO MBlob(MId,MOrder,DType,Offset1,Offset2,Value1,Status) "
                                                 "VALUES(%1,12,55,0,0,'%2','1')")
                                             .arg(id, photo)));
        QVERIFY(env.App->DataSave(true, false));
        QVERIFY(!QFile::exists(photo));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT Value5 FROM MExport WHERE DType=55"), QString("2"));
    }

    // The clock went back and a new photo got the name of one the portal already
    // confirmed (and whose file was removed): the confirmation of the old one must
    // not take the new, unsent picture with it.
    void confirmationKeepsANewFileOfTheSameName() {
        TCoreTestEnv env;
        const QString photo = env.App->FotoPath + "260102120000.jpg";
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 12;
        QVERIFY(env.App->SetMData(55, photo));
        const QString oldId = env.Val(env.WorkDB(), "SELECT MAX(Id) FROM MExport");
        QVERIFY(env.Exec(env.WorkDB(), "UPDATE MExport SET Value5='1' WHERE Id=" + oldId)); // uploaded
        QVERIFY(env.Exec(env.ImportDB(), QString("INSERT INTO MBlob(MId,MOrder,DType,Offset1,Offset2,Value1,Status) "
                                                 "VALUES(%1,12,55,0,0,'%2','1')")
                                             .arg(oldId, photo)));
        // The file is created only now, after the first row was stored and marked, so it stands
        // for the second picture.
        QVERIFY(Touch(photo, "new picture"));
        // This row names the same file and has no Value5 yet. It is what must keep the file from
        // being deleted.
        QVERIFY(env.App->SetMData(56, photo));
        QVERIFY(env.App->DataSave(true, false));
        QVERIFY(QFile::exists(photo));
        // The old row is still marked as confirmed with 2, although its file stays; the new row
        // remains unsent.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT IFNULL(Value5,'null') FROM MExport ORDER BY Id"),
                 (QStringList{"2", "null"}));
    }

    // The portal asks for a file whose MId has no row in the queue. The save must add one that
    // makes the file go out, and must not add it again on the next save.
    void requestedFileQueuesMarkerOnce() {
        TCoreTestEnv env;
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "0"}});
        fx.AddRow("MBlob", {{"MId", "999"},
                            {"MOrder", "12"},
                            {"DType", "56"},
                            {"Offset1", "0"},
                            {"Offset2", "0"},
                            {"Value1", "x.jpg"},
                            {"Value5", "1"},
                            {"Status", "0"},
                            {"Employee", "5"}});
        QCOMPARE(env.StartReady(fx), 4);
        QVERIFY(env.App->DataSave(true, false));
        // The marker's Id is the negated MId, -999, which keeps it apart from the positive Ids of
        // ordinary rows. Value5 is NULL, the state of a file not yet sent.
        QCOMPARE(env.Col(env.WorkDB(), "SELECT Id||'|'||MOrder||'|'||Value1||'|'||IFNULL(Value5,'null')||'|'||Employee "
                                       "FROM MExport"),
                 QStringList{"-999|12|x.jpg|null|5"});
        const QString checkBlob = env.DataPath("checkblob.sdb");
        QCOMPARE(env.Val(checkBlob, "SELECT COUNT(*) FROM MBlob"), QString("1"));
        // The request is still in the import database at the second save, so the count of one
        // depends on recognising the marker that is already there.
        QVERIFY(env.App->DataSave(true, false));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport"), QString("1"));
    }

    // Here the requested MId does belong to a queue row that has not been sent. That upload will
    // answer the request, so no marker database is written and the request's status is reset to
    // NULL.
    void requestedFileWithPendingUploadIsNotRequestedAgain() {
        TCoreTestEnv env;
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        env.App->MOrder = 12;
        QVERIFY(env.App->SetMData(56, "y.jpg"));
        const QString id = env.Val(env.WorkDB(), "SELECT Id FROM MExport WHERE DType=56");
        QVERIFY(env.Exec(env.ImportDB(), QString("INSERT INTO MBlob(MId,MOrder,DType,Offset1,Offset2,Value1,Status) "
                                                 "VALUES(%1,12,56,0,0,'y.jpg','0')")
                                             .arg(id)));
        QVERIFY(env.App->DataSave(true, false));
        QCOMPARE(env.Val(env.ImportDB(), "SELECT IFNULL(Status,'null') FROM MBlob"), QString("null"));
        QVERIFY(!QFile::exists(env.DataPath("checkblob.sdb")));
    }

    // The text file named after the tenant lists uploaded queue Ids, one per line. Listed rows get
    // Value5 = 1, a line that is not a number is skipped, and the file is removed once processed.
    void uploadedIdsAreMarked() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        QVERIFY(env.App->SetMData(57, "a.jpg"));
        QVERIFY(env.App->SetMData(57, "b.jpg"));
        // Ordered by Id, the second entry is the row of b.jpg; only that one is listed, so a.jpg
        // must stay unmarked.
        const QStringList ids = env.Col(env.WorkDB(), "SELECT Id FROM MExport ORDER BY Id");
        QVERIFY(Touch(env.DataPath("4711.txt"), (ids.at(1) + "\nnot-a-number\n").toUtf8()));
        QVERIFY(env.App->DataSave(true, false));
        QCOMPARE(env.Col(env.WorkDB(), "SELECT IFNULL(Value5,'null') FROM MExport ORDER BY Id"),
                 (QStringList{"null", "1"}));
        QVERIFY(!QFile::exists(env.DataPath("4711.txt")));
    }

    // The clean-up of the queue and of old files against the clock: a row or file
    // older than every retention limit (or dated in the future after the clock went
    // back) stays until the portal has confirmed it; a confirmed one goes by age.
    // "order" is 33 (delivered by the import or not), 0 (no order) or -5.
    void queueRetention_data() {
        QTest::addColumn<int>("order");
        QTest::addColumn<bool>("delivered");
        QTest::addColumn<int>("dType");
        QTest::addColumn<double>("daysAgo");
        QTest::addColumn<QString>("state"); // "unsent", "uploaded" (files), "confirmed"
        QTest::addColumn<bool>("kept");
        // 24.0 forces a floating-point division; 2 / 24 in integers would be 0 days.
        QTest::newRow("order gone, 2 hours, unsent") << 33 << false << 20 << 2 / 24.0 << "unsent" << true;
        QTest::newRow("order gone, 2 days, unsent") << 33 << false << 20 << 2.0 << "unsent" << true;
        // For an order missing from the import, the limit for confirmed rows lies between the 2
        // hours of the next row, which stay, and these 2 days.
        QTest::newRow("order gone, 2 days, confirmed") << 33 << false << 20 << 2.0 << "confirmed" << false;
        QTest::newRow("order gone, 2 hours, confirmed") << 33 << false << 20 << 2 / 24.0 << "confirmed" << true;
        QTest::newRow("order gone, 400 days, unsent") << 33 << false << 1000 << 400.0 << "unsent" << true;
        QTest::newRow("delivered, 400 days, unsent") << 33 << true << 20 << 400.0 << "unsent" << true;
        // For a delivered order the limit lies between 41 and 43 days, which the next row checks
        // from the other side.
        QTest::newRow("delivered, 43 days, confirmed") << 33 << true << 20 << 43.0 << "confirmed" << false;
        QTest::newRow("delivered, 41 days, confirmed") << 33 << true << 20 << 41.0 << "confirmed" << true;
        QTest::newRow("no order, 400 days, unsent") << 0 << false << 20 << 400.0 << "unsent" << true;
        QTest::newRow("no order, 8 days, confirmed") << 0 << false << 20 << 8.0 << "confirmed" << false;
        QTest::newRow("negative order, 400 days, unsent") << -5 << false << 20 << 400.0 << "unsent" << true;
        QTest::newRow("negative order, 8 days, confirmed") << -5 << false << 20 << 8.0 << "confirmed" << false;
        // A negative age puts the row 400 days into the future.
        QTest::newRow("clock went back, unsent") << 33 << true << 20 << -400.0 << "unsent" << true;
        QTest::newRow("photo, order gone, 400 days, unsent") << 33 << false << 55 << 400.0 << "unsent" << true;
        QTest::newRow("photo, delivered, 400 days, unsent") << 33 << true << 55 << 400.0 << "unsent" << true;
        // Uploaded is not confirmed: with Value5 at 1 the photo and its row stay, and only the 2
        // of the next case lets them go.
        QTest::newRow("photo, delivered, 400 days, uploaded") << 33 << true << 55 << 400.0 << "uploaded" << true;
        QTest::newRow("photo, delivered, 400 days, confirmed") << 33 << true << 55 << 400.0 << "confirmed" << false;
        QTest::newRow("signature, no order, 400 days, unsent") << 0 << false << 81 << 400.0 << "unsent" << true;
    }
    void queueRetention() {
        QFETCH(int, order);
        QFETCH(bool, delivered);
        QFETCH(int, dType);
        QFETCH(double, daysAgo);
        QFETCH(QString, state);
        QFETCH(bool, kept);
        TCoreTestEnv env;
        TImportFixture fx;
        // Without this row the import does not know the order, which is what "order gone" means in
        // the table.
        if (delivered)
            fx.AddRow("MOrder", {{"Id", QString::number(order)}, {"Scenario", "0"}});
        QCOMPARE(env.StartReady(fx), 4);
        const bool isFile = dType >= 50 && dType <= 98;
        const QString file = env.App->FotoPath + "260101120000.jpg";
        if (isFile)
            QVERIFY(Touch(file));
        env.App->MOrder = order;
        QVERIFY(env.App->SetMData(dType, isFile ? file : "v"));
        // The newest Id is that of the row under test only until the second store below, so it has
        // to be read here.
        const QString id = env.Val(env.WorkDB(), "SELECT MAX(Id) FROM MExport");
        // A newer row of another order, so the row under test is not the newest.
        env.App->MOrder = 99;
        QVERIFY(env.App->SetMData(20, "newer"));

        // Days become minutes with the sign turned: 2 / 24 days gives "-120 minutes", and -400
        // days gives "576000 minutes", a date in the future.
        const QString shift = QString("%1 minutes").arg(qRound(-daysAgo * 1440));
        QVERIFY(env.Exec(env.WorkDB(), QString("UPDATE MExport SET Created=DATETIME('now','localtime','%1') "
                                               "WHERE Id=%2").arg(shift, id)));
        // The file is given the same age as its row, because old files are removed by modification
        // time; a fresh file would stay for the wrong reason.
        if (isFile) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(QDateTime::currentDateTime().addSecs(qRound(-daysAgo * 86400)),
                                  QFileDevice::FileModificationTime));
        }
        if (state == "uploaded")
            QVERIFY(env.Exec(env.WorkDB(), "UPDATE MExport SET Value5='1' WHERE Id=" + id));
        // A file is confirmed on its own row, whereas other values are confirmed by a record of
        // the export that carried them.
        if (state == "confirmed" && isFile)
            QVERIFY(env.Exec(env.WorkDB(), "UPDATE MExport SET Value5='2' WHERE Id=" + id));
        // MaxId is set to the tested row's Id, so the newer row lies above it and does not count
        // as sent.
        if (state == "confirmed" && !isFile) {
            // What the transfer records for a queue export the portal answered 200 to.
            QVERIFY(env.Exec(env.WorkDB(), "CREATE TABLE IF NOT EXISTS MSentExport(Id INTEGER PRIMARY KEY, "
                                           "Sent TEXT NOT NULL, MaxId INTEGER NOT NULL)"));
            QVERIFY(env.Exec(env.WorkDB(), "INSERT INTO MSentExport(Sent,MaxId) VALUES('x'," + id + ")"));
        }

        QVERIFY(env.App->DataSave(true, false));
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE Id=" + id).toInt(), kept ? 1 : 0);
        // The photo must share the fate of its row: a kept row without its file could no longer be
        // sent.
        if (isFile)
            QCOMPARE(QFile::exists(file), kept);
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport WHERE Value1='newer'"), QString("1"));
    }

    // Copies kept aside by a fresh start or a repair go by age only once they hold
    // no queue row; a damaged one stays for support.
    void setAsideCopiesStayWhileTheyHoldQueueRows() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        const QString save = env.App->DBDataPath2;
        // Builds a work database in a temporary folder, with or without one queue row, and stores
        // it in the save folder with an age of 40 days, so that only the content separates the
        // copies.
        auto workCopy = [&](const QString& name, bool withRow, bool compressed) {
            QTemporaryDir tmp;
            const QString plain = tmp.filePath("w.sdb");
            TMobileDB db(plain);
            if (!db.CreateWorkDB())
                return false;
            if (withRow)
                db.ExecSQLStatement("INSERT INTO MExport(MOrder,DType,Value1) VALUES(5,20,'x')");
            // Disconnecting before the copy makes sure the inserted row is in the file and not
            // still held by the open connection.
            db.Disconnect();
            const bool ok = compressed ? CompressFileTo(plain, save + name) : QFile::copy(plain, save + name);
            QFile f(save + name);
            return ok && f.open(QIODevice::ReadWrite) &&
                   f.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime);
        };
        // The noconfig copies are compressed and the repaired ones are plain, so the save must be
        // able to look into both kinds. Of each pair, the copy ending in 0 holds a row and the one
        // ending in 1 is empty.
        QVERIFY(workCopy("noconfig-260101000000000.sdb", true, true));
        QVERIFY(workCopy("noconfig-260101000000001.sdb", false, true));
        QVERIFY(workCopy("repaired-260101000000000.sdb", true, false));
        QVERIFY(workCopy("repaired-260101000000001.sdb", false, false));
        // The content is a single "x", which is neither a database nor compressed data, so it
        // cannot be shown to be free of queue rows.
        QVERIFY(Touch(save + "damaged-260101000000000.sdb") &&
                QFile(save + "damaged-260101000000000.sdb").open(QIODevice::ReadWrite));
        {
            // The inner block closes the file before the save looks at it.
            QFile f(save + "damaged-260101000000000.sdb");
            QVERIFY(f.open(QIODevice::ReadWrite) &&
                    f.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime));
        }
        QVERIFY(env.App->DataSave(false, false));
        QCOMPARE(QDir(save).entryList({"noconfig-*", "repaired-*", "damaged-*"}, QDir::Files, QDir::Name),
                 (QStringList{"damaged-260101000000000.sdb", "noconfig-260101000000000.sdb",
                              "repaired-260101000000000.sdb"}));
    }

    void checkBlobFileName_data() {
        QTest::addColumn<QString>("input");    // "@" = data folder, "#" = another folder
        QTest::addColumn<QString>("create");   // a file to create first, same notation
        QTest::addColumn<QString>("expected"); // same notation
        QTest::newRow("existing photo") << "@Fotos/a.jpg"
                                        << "@Fotos/a.jpg"
                                        << "@Fotos/a.jpg";
        QTest::newRow("photo in data folder") << "@b.jpg"
                                              << "@b.jpg"
                                              << "@b.jpg";
        // The file does not exist at the given place, so only its name is kept and looked for in
        // the photo folder. The result is returned although no file exists there either.
        QTest::newRow("moved file") << "#old/place/c.jpg"
                                    << ""
                                    << "@Fotos/c.jpg";
        // Backslashes have to count as separators on every platform, or the whole path would be
        // taken for a file name.
        QTest::newRow("windows path") << "C:\\ProgramData\\TamberMobile\\Fotos\\d.jpg"
                                      << ""
                                      << "@Fotos/d.jpg";
        // Unlike the moved file, this one does exist outside the data folder. It is refused, not
        // mapped to the photo folder.
        QTest::newRow("existing file elsewhere") << "#e.jpg"
                                                 << "#e.jpg"
                                                 << "";
        // The path begins inside the photo folder but leads to the parent of the data folder, so
        // comparing the beginning of the text would not be enough.
        QTest::newRow("climbing out") << "@Fotos/../../f.jpg"
                                      << "@Fotos/../../f.jpg"
                                      << "";
        // b.jpg in the same folder is accepted above; the database is refused because of what it
        // is, not where it lies.
        QTest::newRow("work database") << "@work.sdb"
                                       << ""
                                       << "";
        QTest::newRow("saved configuration") << "@Save/12.sdb"
                                             << "@Save/12.sdb"
                                             << "";
        QTest::newRow("bare dot-dot") << ".."
                                      << ""
                                      << "";
    }
    void checkBlobFileName() {
        QFETCH(QString, input);
        QFETCH(QString, create);
        QFETCH(QString, expected);
        TCoreTestEnv env;
        env.App->InitDB();
        QTemporaryDir other;
        // The folders are known only at run time, so the table uses prefixes. Text without a
        // prefix passes unchanged, which lets an empty expectation stay empty and mean "refused".
        auto resolve = [&](QString s) {
            if (s.startsWith('@'))
                return env.App->DBDataPath + s.mid(1);
            if (s.startsWith('#'))
                return QDir(other.path()).filePath(s.mid(1));
            return s;
        };
        if (!create.isEmpty())
            QVERIFY(Touch(resolve(create)));
        QCOMPARE(env.App->CheckBlobFileName(resolve(input)), resolve(expected));
    }

    void linkOutOfPhotoFolderIsRefused() {
        TCoreTestEnv env;
        QTemporaryDir other;
        const QString outside = QDir(other.path()).filePath("secret.txt");
        QVERIFY(Touch(outside));
        // QFile::link takes the target first and the link's name second. The link lies in the
        // photo folder and only its target is outside, so the check has to follow it.
        QVERIFY(QFile::link(outside, env.App->FotoPath + "link.jpg"));
        QCOMPARE(env.App->CheckBlobFileName(env.App->FotoPath + "link.jpg"), QString());
    }

    void portalCannotDeleteOutsideTheDataFolder() {
        TCoreTestEnv env;
        QTemporaryDir other;
        const QString outside = QDir(other.path()).filePath("keep.jpg");
        QVERIFY(Touch(outside));
        TImportFixture fx;
        fx.AddRow("MOrder", {{"Id", "12"}, {"Scenario", "0"}});
        // Status 1 is the confirmation that makes the save delete a photo. This row aims it at an
        // absolute path in another folder.
        fx.AddRow("MBlob", {{"MId", "1"},
                            {"MOrder", "12"},
                            {"DType", "55"},
                            {"Offset1", "0"},
                            {"Offset2", "0"},
                            {"Value1", outside},
                            {"Status", "1"}});
        // The second row climbs out of the photo folder to the live work database, which lies
        // inside the data folder and so needs more than a test for the folder.
        fx.AddRow("MBlob", {{"MId", "2"},
                            {"MOrder", "12"},
                            {"DType", "55"},
                            {"Offset1", "0"},
                            {"Offset2", "0"},
                            {"Value1", env.App->FotoPath + "../work.sdb"},
                            {"Status", "1"}});
        QCOMPARE(env.StartReady(fx), 4);
        // The save must still succeed: the two names are passed over and do not stop the
        // reconciliation.
        QVERIFY(env.App->DataSave(true, false));
        QVERIFY(QFile::exists(outside));
        QVERIFY(QFile::exists(env.WorkDB()));
    }
};

QObject* NewSaveTest() {
    return new SaveTest;
}

#include "save_test.moc"
