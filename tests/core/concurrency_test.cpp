// Calls from several threads on one application object: every write arrives and
// no operation overlaps another on a database object (run under ThreadSanitizer).
#include "coretestenv.h"

#include <QTest>
#include <thread>
#include <vector>

// Three writer threads, a saving thread and a transfer-info thread share one application object.
// The workers only count failures; the results are compared after all of them are joined, because
// a failing QCOMPARE inside a lambda would leave that lambda and not the test.
class ConcurrencyTest : public QObject {
    Q_OBJECT
private slots:
    void threadsShareTheDatabaseObjects() {
        TCoreTestEnv env;
        QCOMPARE(env.StartReady(), 4);
        constexpr int writers = 3, perThread = 60;
        std::vector<std::thread> threads;
        std::atomic_int failed{0};
        // Each writer takes its t by value, since the loop changes it, and so has its own type:
        // 20, 21 or 22.
        for (int t = 0; t < writers; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    if (!env.App->SetMData(20 + t, QString::number(i)))
                        ++failed;
                    if (env.App->GetSysValue(1) != "77")
                        ++failed;
                }
            });
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (!env.App->DataSave(true, false))
                    ++failed;
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                env.App->GlobalValues.Set(34, QString::number(i));
                env.App->SetLastTransferInfo(env.App->GlobalValues.Get(34));
            }
        });
        for (auto& th : threads)
            th.join();
        QCOMPARE(failed.load(), 0);
        // One queue row per successful SetMData, repeated keys included: 3 * 60 = 180. Val
        // disconnects both database objects first, so no thread may still be running.
        QCOMPARE(env.Val(env.WorkDB(), "SELECT COUNT(*) FROM MExport").toInt(), writers * perThread);
        QCOMPARE(env.Val(env.WorkDB(), "PRAGMA integrity_check"), QString("ok"));
    }
};

QObject* NewConcurrencyTest() {
    return new ConcurrencyTest;
}

#include "concurrency_test.moc"
