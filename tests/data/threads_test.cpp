// One database object used from several threads at once.
#include "data/mobiledb.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// Puts one shared database object under load from five threads: two insert and count, one runs
// transactions, one disconnects and reconnects, one reads the state fields. The threads report
// into an atomic counter, and the main thread joins them before it checks that counter and the
// final number of rows.
class ThreadTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void sharedObject() {
        TMobileDB db(dir.filePath(QStringLiteral("shared.sdb")));
        QVERIFY(db.CreateWorkDB());
        std::atomic<int> failures{0};
        constexpr int perThread = 200;
        std::vector<std::thread> threads;
        // Single statements and reads, each operation locked on its own.
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    if (!db.SQLInsert(QStringLiteral("MExport"), QStringLiteral("MOrder,Value1"),
                                      QStringLiteral("%1,%2").arg(t).arg(db.SQLQuotedString(QString::number(i)))))
                        ++failures;
                    if (db.SQLSelectCount(QStringLiteral("MExport"), QString()) < 1)
                        ++failures;
                }
            });
        // Transactions and cursor walks held across several statements.
        threads.emplace_back([&] {
            for (int i = 0; i < perThread / 2; ++i) {
                // Held over the transaction and the cursor walk, so no other thread adds
                // statements to the transaction or reuses Q1. The calls inside lock again, so the
                // lock has to be recursive.
                std::lock_guard guard(db);
                if (!db.BeginTransaction() ||
                    !db.SQLInsert(QStringLiteral("MExport"), QStringLiteral("MOrder"), QStringLiteral("9")) ||
                    !db.SQLInsert(QStringLiteral("MExport"), QStringLiteral("MOrder"), QStringLiteral("9")) ||
                    !db.CommitTransaction())
                    ++failures;
                if (!db.SQLSelect(QStringLiteral("MOrder"), QStringLiteral("MExport"), QStringLiteral("MOrder=9"),
                                  QString(), db.Q1) ||
                    db.Q1->RecordCount() != 2 * (i + 1))
                    ++failures;
            }
        });
        // Connection state changes in between: every operation reconnects on demand.
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                // Closing and reopening form one locked step.
                std::lock_guard guard(db);
                if (!db.Disconnect() || !db.EnsureConnected())
                    ++failures;
            }
        });
        // Plain readers of the state fields.
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i)
                (void)(db.SQLErrorMsg().size() + db.SQLExecStatement().size() + int(db.Connected()));
        });
        // Joined first, as the threads use local variables by reference.
        for (auto& th : threads)
            th.join();
        QCOMPARE(failures.load(), 0);
        // 2 * 200 single inserts plus 100 transactions of two rows make 600.
        QCOMPARE(db.SQLSelectCount(QStringLiteral("MExport"), QString()), 2 * perThread + perThread);
    }
};

int runThreadTests(int argc, char** argv) {
    ThreadTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "threads_test.moc"
