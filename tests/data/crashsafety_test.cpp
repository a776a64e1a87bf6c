// A writer process killed in the middle of its work must leave an intact work
// database that holds every write it had acknowledged.
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The child: appends rows to MExport for ever, alternating single statements and
// transactions of several rows, and prints each committed id.
int runCrashWriter(const char* fileName) {
    TMobileDB db(QString::fromLocal8Bit(fileName));
    if (!db.Connect())
        return 2;
    int next = db.SQLSelectScalar(QStringLiteral("IFNULL(MAX(Id),0)"), QStringLiteral("MExport"), QString(), QString())
                   .toInt() +
               1;
    const QString payload = QString(300, QLatin1Char('x'));
    for (int round = 0;; ++round) {
        const int count = round % 2 ? 1 : 25;
        QString batch;
        for (int i = 0; i < count; ++i)
            batch += QStringLiteral("INSERT INTO MExport(Id,MOrder,Value1,Status) VALUES(%1,%2,'%3','1')\nGO\n")
                         .arg(next + i)
                         .arg(round)
                         .arg(payload);
        // Churn earlier pages as well, so a kill can land in the middle of page updates.
        batch += QStringLiteral("UPDATE SysData SET SysValue='%1' WHERE Id=%2").arg(round).arg(round % 150 + 1);
        if (!db.ExecSQLBatch(batch, count > 1))
            return 3;
        for (int i = 0; i < count; ++i)
            std::printf("%d\n", next + i);
        std::fflush(stdout);
        next += count;
    }
}

// The child of the mark test: connects, writes a volatile mark as its first commit
// (no sync), prints it, adds a row, prints that, disconnects, and so on for ever.
int runMarkWriter(const char* fileName) {
    TMobileDB db(QString::fromLocal8Bit(fileName));
    for (int n = 1;; ++n) {
        if (!db.Connect())
            return 2;
        db.BeginVolatileCommit();
        const bool marked =
            db.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue='%1'").arg(n), QStringLiteral("Id=107"));
        db.EndVolatileCommit();
        if (!marked)
            return 3;
        std::printf("m%d\n", n);
        std::fflush(stdout);
        if (!db.ExecSQLStatement(QStringLiteral("INSERT INTO MExport(Id,MOrder,Status) VALUES(%1,0,'1')").arg(n)))
            return 4;
        std::printf("r%d\n", n);
        std::fflush(stdout);
        if (n % 3 != 0 && !db.Disconnect()) // now and then the next mark is not a first commit
            return 5;
    }
}

namespace {

// The writer child: this test binary again, with its stdout on a pipe.
class WriterChild {
public:
    ~WriterChild() {
        killAndWait();
        if (Fd >= 0)
            ::close(Fd);
    }
    bool start(const QString& file, const char* mode = "--crash-writer") {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        const QByteArray program = QCoreApplication::applicationFilePath().toLocal8Bit();
        const QByteArray path = file.toLocal8Bit();
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(mode),
                        const_cast<char*>(path.constData()), nullptr};
        const int rc = posix_spawn(&Pid, program.constData(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        Fd = fds[0];
        if (rc != 0)
            Pid = -1;
        return rc == 0;
    }
    // Appends what the child has written; false at the end of its output.
    bool read(QByteArray& out) {
        char buffer[4096];
        const ssize_t n = ::read(Fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        out.append(buffer, n);
        return true;
    }
    void killAndWait() {
        if (Pid <= 0)
            return;
        ::kill(Pid, SIGKILL);
        int status = 0;
        ::waitpid(Pid, &status, 0);
        Pid = -1;
    }

private:
    pid_t Pid = -1;
    int Fd = -1;
};

} // namespace

class CrashSafetyTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void killedWriterLosesNothing() {
        const QString file = dir.filePath(QStringLiteral("work.sdb"));
        {
            TMobileDB db(file);
            QVERIFY(db.CreateWorkDB());
            QVERIFY(db.Disconnect());
        }
        QSet<int> acknowledged;
        const int rounds = 50;
        for (int round = 0; round < rounds; ++round) {
            // posix_spawn rather than QProcess: a plain spawn keeps the sanitizers' view of
            // this multi-threaded process simple.
            WriterChild child;
            QVERIFY(child.start(file));
            // Let it commit a varying number of rows, then kill it without warning.
            const int wanted = 1 + int(QRandomGenerator::global()->bounded(60));
            QByteArray out;
            while (out.count('\n') < wanted && child.read(out)) {
            }
            QVERIFY2(out.count('\n') >= wanted, "the writer stopped on its own");
            QThread::usleep(QRandomGenerator::global()->bounded(3000));
            child.killAndWait(); // SIGKILL
            while (child.read(out)) {
            }
            // Only complete lines count; the last element is empty or a line cut by the kill.
            QList<QByteArray> lines = out.split('\n');
            lines.removeLast();
            for (const QByteArray& line : std::as_const(lines))
                acknowledged.insert(line.toInt());
            acknowledged.remove(0);

            TMobileDB check(file);
            QVERIFY(check.Connect());
            QCOMPARE(check.ExecSQLScalar(QStringLiteral("PRAGMA integrity_check")) + check.SQLErrorMsg(),
                     QStringLiteral("ok"));
            QCOMPARE(check.SQLSelectCount(QStringLiteral("SysData"), QString()), 150);
            check.SQLSelect(QStringLiteral("Id"), QStringLiteral("MExport"), QString(), QStringLiteral("Id"), check.Q1);
            QSet<int> present;
            for (check.Q1->First(); !check.Q1->Eof(); check.Q1->Next())
                present.insert(int(check.Q1->AsInteger(1)));
            for (int id : std::as_const(acknowledged))
                QVERIFY2(present.contains(id), qPrintable(QStringLiteral("round %1: row %2 lost").arg(round).arg(id)));
            QVERIFY(check.Disconnect());
        }
        QVERIFY(acknowledged.size() >= rounds);
    }

    void durableCommitsCounted() {
        // Only commits marked volatile may wait for a later sync point; reads commit nothing.
        const QString file = dir.filePath(QStringLiteral("commits.sdb"));
        TMobileDB db(file);
        QVERIFY(db.CreateWorkDB());
        QVERIFY(db.Disconnect());
        QVERIFY(db.Connect());
        QVERIFY(!db.HasDurableCommits());
        QCOMPARE(db.SQLSelectCount(QStringLiteral("SysData"), QString()), 150);
        QVERIFY(!db.HasDurableCommits());
        const qint64 before = db.CommitCount();
        QVERIFY(db.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue='2 mark'"), QStringLiteral("Id=107")));
        db.MarkCommitsVolatileSince(before);
        QCOMPARE(db.CommitCount(), before + 1);
        QVERIFY(!db.HasDurableCommits());
        QVERIFY(db.ExecSQLBatch(
            QStringLiteral("INSERT INTO MData(MOrder) VALUES(1)\nGO\nINSERT INTO MData(MOrder) VALUES(2)"), true));
        QVERIFY(db.HasDurableCommits());
        QVERIFY(db.Disconnect());
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        QVERIFY(db.Connect());
        QVERIFY(!db.HasDurableCommits());
        QVERIFY(db.ExecSQLStatement(QStringLiteral("CREATE TABLE Extra(A)"))); // a schema change counts too
        QVERIFY(db.HasDurableCommits());
    }

    void volatileMarkSurvivesKill() {
        // A mark written without syncs is in the operating system's cache once committed:
        // killing the writer loses neither it nor any acknowledged row.
        const QString file = dir.filePath(QStringLiteral("marks.sdb"));
        {
            TMobileDB db(file);
            QVERIFY(db.CreateWorkDB());
            QVERIFY(db.Disconnect());
        }
        for (int round = 0; round < 12; ++round) {
            WriterChild child;
            QVERIFY(child.start(file, "--mark-writer"));
            const int wanted = 1 + int(QRandomGenerator::global()->bounded(30));
            QByteArray out;
            while (out.count('\n') < wanted && child.read(out)) {
            }
            QVERIFY2(out.count('\n') >= wanted, "the writer stopped on its own");
            QThread::usleep(QRandomGenerator::global()->bounded(2000));
            child.killAndWait(); // SIGKILL
            while (child.read(out)) {
            }
            QList<QByteArray> lines = out.split('\n');
            lines.removeLast();
            int lastMark = 0;
            QList<int> rows;
            for (const QByteArray& line : std::as_const(lines)) {
                if (line.startsWith('m'))
                    lastMark = line.mid(1).toInt();
                else if (line.startsWith('r'))
                    rows.append(line.mid(1).toInt());
            }
            QVERIFY(lastMark > 0);

            TMobileDB check(file);
            QVERIFY(check.Connect());
            QCOMPARE(check.ExecSQLScalar(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            QVERIFY2(check.ExecSQLScalar(QStringLiteral("SELECT SysValue FROM SysData WHERE Id=107")).toInt() >= lastMark,
                     qPrintable(QStringLiteral("round %1: mark %2 lost").arg(round).arg(lastMark)));
            for (int id : std::as_const(rows))
                QVERIFY2(check.SQLSelectCount(QStringLiteral("MExport"), QStringLiteral("Id=%1").arg(id)) == 1,
                         qPrintable(QStringLiteral("round %1: row %2 lost").arg(round).arg(id)));
            // Every child counts from 1 again.
            QVERIFY(check.ExecSQLStatement(QStringLiteral("DELETE FROM MExport")));
            QVERIFY(check.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue=NULL"), QStringLiteral("Id=107")));
            QVERIFY(check.Disconnect());
        }
    }

    void volatileCommitBracket() {
        // Only a connection's first commit skips the syncs, and the bracket leaves the
        // connection's settings as they were.
        const QString file = dir.filePath(QStringLiteral("bracket.sdb"));
        TMobileDB db(file);
        QVERIFY(db.CreateWorkDB());
        QVERIFY(db.Disconnect());
        QVERIFY(db.Connect());
        const QString autoCheckpoint = db.GetPragma(QStringLiteral("wal_autocheckpoint"));
        QVERIFY(autoCheckpoint.toInt() > 0);
        db.BeginVolatileCommit();
        QCOMPARE(db.GetPragma(QStringLiteral("synchronous")), QStringLiteral("0"));
        QCOMPARE(db.GetPragma(QStringLiteral("wal_autocheckpoint")), QStringLiteral("0"));
        QVERIFY(db.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue='2 mark'"), QStringLiteral("Id=107")));
        db.EndVolatileCommit();
        QCOMPARE(db.GetPragma(QStringLiteral("synchronous")), QStringLiteral("1"));
        QCOMPARE(db.GetPragma(QStringLiteral("wal_autocheckpoint")), autoCheckpoint);
        db.BeginVolatileCommit(); // not the first commit any more: the syncs stay
        QCOMPARE(db.GetPragma(QStringLiteral("synchronous")), QStringLiteral("1"));
        QVERIFY(db.SQLUpdate(QStringLiteral("SysData"), QStringLiteral("SysValue='3 mark'"), QStringLiteral("Id=107")));
        db.EndVolatileCommit();
        QCOMPARE(db.GetPragma(QStringLiteral("synchronous")), QStringLiteral("1"));
        QVERIFY(db.Disconnect());
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));

        // A throwaway database without a log is left alone.
        TMobileDB fast(dir.filePath(QStringLiteral("fast.sdb")));
        fast.SetCrashSafe(false);
        QVERIFY(fast.CreateWorkDB());
        const QString sync = fast.GetPragma(QStringLiteral("synchronous"));
        fast.BeginVolatileCommit();
        QCOMPARE(fast.GetPragma(QStringLiteral("synchronous")), sync);
        fast.EndVolatileCommit();
    }

    void copyAfterCleanDisconnectIsComplete() {
        const QString file = dir.filePath(QStringLiteral("copy-source.sdb"));
        TMobileDB db(file);
        QVERIFY(db.CreateWorkDB());
        QVERIFY(db.ExecSQLBatch(
            QStringLiteral("INSERT INTO MData(MOrder) VALUES(1)\nGO\nINSERT INTO MData(MOrder) VALUES(2)"), true));
        QVERIFY(QFile::exists(file + QStringLiteral("-wal"))); // the rows are still in the log
        QVERIFY(db.Disconnect());
        QVERIFY(!QFile::exists(file + QStringLiteral("-wal")));
        const QString copy = dir.filePath(QStringLiteral("copy.sdb"));
        QVERIFY(QFile::copy(file, copy));
        TMobileDB other(copy);
        QVERIFY(other.Connect());
        QCOMPARE(other.SQLSelectCount(QStringLiteral("MData"), QString()), 2);
    }
};

int runCrashSafetyTests(int argc, char** argv) {
    CrashSafetyTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "crashsafety_test.moc"
