// A process that stores values with SetMData is killed with SIGKILL at random
// moments. After every kill the next start-up succeeds, the work database passes
// the integrity check, and every value whose SetMData had returned true is in
// MData and in MExport.
//
// The same executable is the writer: "--child <data folder> <first offset>" starts
// up, writes one value per offset and prints each offset after SetMData returned
// true.
#include "core/mappobject.h"
#include "core/sleeper.h"
#include "coretestenv.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTest>
#include <csignal>
#include <cstdio>

namespace {

int RunChild(const QString& dataDir, int first) {
    TMAppObject app(dataDir);
    app.SetSleeper(std::make_shared<TNoSleeper>());
    if (app.InitDB() < 1)
        return 2;
    app.MOrder = 1;
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = first;; ++i) {
        app.Offset1 = i;
        if (app.SetMData(20, QStringLiteral("v%1").arg(i))) {
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
    }
}

} // namespace

class KillTest : public QObject {
    Q_OBJECT
private slots:
    void confirmedValuesSurviveSigkill() {
        QTemporaryDir dir;
        const QString dataDir = dir.filePath("data");
        const QString work = dataDir + "/work.sdb";
        QSet<int> confirmed;
        auto* random = QRandomGenerator::global();
        constexpr int kills = 200;
        for (int round = 0; round < kills; ++round) {
            QProcess child;
            child.setProgram(QCoreApplication::applicationFilePath());
            child.setArguments({"--child", dataDir, QString::number(round * 100000)});
            child.start();
            QVERIFY2(child.waitForStarted(), qPrintable(child.errorString()));
            // Mostly kill while values are written; every fourth round at any moment,
            // start-up included.
            // The writer's first two confirmations are awaited (peeked, not consumed), so
            // that every such round adds to the proof even where the writer is slow
            // (a loaded machine or a sanitizer build).
            if (round % 4 != 0) {
                while (child.peek(1 << 16).count('\n') < 2 && child.state() == QProcess::Running)
                    child.waitForReadyRead(1000);
            }
            QThread::usleep(random->bounded(1000, 15000));
            QVERIFY2(child.state() == QProcess::Running, qPrintable(child.readAllStandardError()));
            ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
            QVERIFY(child.waitForFinished(10000));
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            for (const QByteArray& line : lines) {
                bool isNumber = false;
                const int offset = line.toInt(&isNumber);
                if (isNumber)
                    confirmed.insert(offset);
            }

            // Start-up after the kill.
            {
                TMAppObject app(dataDir);
                app.SetSleeper(std::make_shared<TNoSleeper>());
                QVERIFY2(app.InitDB() >= 1, qPrintable(QString("round %1").arg(round)));
            }
            QCOMPARE(QueryScalar(work, "PRAGMA integrity_check"), QString("ok"));
        }
        const auto asSet = [](const QStringList& list) {
            QSet<int> s;
            for (const QString& v : list)
                s.insert(v.toInt());
            return s;
        };
        const QSet<int> stored = asSet(QueryColumn(work, "SELECT Offset1 FROM MData WHERE MOrder=1 AND DType=20"));
        const QSet<int> queued = asSet(QueryColumn(work, "SELECT Offset1 FROM MExport WHERE MOrder=1 AND DType=20"));
        QVERIFY2(confirmed.size() > kills, "the writer confirmed too few values to prove anything");
        QVERIFY(stored.contains(confirmed));
        QVERIFY(queued.contains(confirmed));
        qInfo("%d kills, %lld confirmed values, all present", kills, static_cast<long long>(confirmed.size()));
    }
};

int main(int argc, char** argv) {
    if (argc >= 4 && qstrcmp(argv[1], "--child") == 0) {
        QCoreApplication app(argc, argv);
        return RunChild(QString::fromLocal8Bit(argv[2]), atoi(argv[3]));
    }
    QCoreApplication app(argc, argv);
    KillTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "kill_test.moc"
