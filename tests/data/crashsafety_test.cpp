// A writer process killed in the middle of its work must leave an intact work
// database that holds every write it had acknowledged.
#include "data/mobiledb.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <cstdio>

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
            QProcess child;
            child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--crash-writer"), file});
            QVERIFY(child.waitForStarted());
            // Let it commit a varying number of rows, then kill it without warning.
            const int wanted = 1 + int(QRandomGenerator::global()->bounded(60));
            QByteArray out;
            int seen = 0;
            while (seen < wanted && child.state() == QProcess::Running) {
                child.waitForReadyRead(100);
                out += child.readAllStandardOutput();
                seen = int(out.count('\n'));
            }
            QCOMPARE(child.state(), QProcess::Running);
            QThread::usleep(QRandomGenerator::global()->bounded(3000));
            child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished());
            out += child.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n'))
                if (line.endsWith('\n') || !line.isEmpty())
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
