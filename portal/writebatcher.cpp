/*
 * Callers queue a pointer to their write and block on a future, while one worker thread drains the
 * queue in batches, runs each batch in a single transaction and answers after the commit.
 * QueueMutex covers the queue and the stop flag; the database lock is taken only for the batch, so
 * new jobs can queue up while one is being written.
 */
#include "portal/writebatcher.h"

#include <vector>

TWriteBatcher::TWriteBatcher(std::mutex& lock, TPortalDb& db) : Lock(lock), Db(db) {
    Thread = std::thread([this] { loop(); });
}

TWriteBatcher::~TWriteBatcher() {
    {
        std::lock_guard guard(QueueMutex);
        // Jobs queued before this are still written: the loop ends only once the queue is empty,
        // and join waits for that.
        Stopping = true;
    }
    Queued.notify_all();
    Thread.join();
}

// Must not be called with Lock held or from inside a work, since the worker could then never
// finish the batch.
bool TWriteBatcher::Run(const TWork& work, QString* error) {
    std::future<QString> done;
    {
        std::lock_guard guard(QueueMutex);
        if (Stopping) {
            if (error)
                *error = QStringLiteral("the state is closing");
            return false;
        }
        // Storing only the address is enough, because work outlives the wait on the future below.
        Jobs.push_back({&work, {}});
        done = Jobs.back().Done.get_future();
    }
    Queued.notify_one();
    const QString problem = done.get();
    if (!problem.isEmpty() && error)
        *error = problem;
    return problem.isEmpty();
}

void TWriteBatcher::loop() {
    constexpr size_t kMaxBatch = 256;
    for (;;) {
        std::vector<TJob> batch;
        {
            std::unique_lock guard(QueueMutex);
            Queued.wait(guard, [this] { return Stopping || !Jobs.empty(); });
            if (Jobs.empty())
                return; // stopping with nothing left
            while (!Jobs.empty() && batch.size() < kMaxBatch) {
                batch.push_back(std::move(Jobs.front()));
                Jobs.pop_front();
            }
        }
        std::vector<QString> results(batch.size());
        {
            std::lock_guard guard(Lock);
            const bool began = Db.Begin();
            for (size_t i = 0; i < batch.size(); ++i) {
                if (!began) {
                    results[i] = Db.Error();
                    continue;
                }
                // Each write in a savepoint of its own: a failed one takes back
                // only what it did.
                Db.Exec(QStringLiteral("SAVEPOINT w"));
                if ((*batch[i].Work)(Db)) {
                    Db.Exec(QStringLiteral("RELEASE w"));
                } else {
                    results[i] = Db.Error().isEmpty() ? QStringLiteral("write failed") : Db.Error();
                    // ROLLBACK TO undoes the changes but keeps the savepoint open, hence the
                    // RELEASE after it.
                    Db.Exec(QStringLiteral("ROLLBACK TO w"));
                    Db.Exec(QStringLiteral("RELEASE w"));
                }
            }
            if (began && !Db.Exec(QStringLiteral("COMMIT"))) {
                const QString e = Db.Error();
                Db.Exec(QStringLiteral("ROLLBACK"));
                // Writes that had succeeded are lost with the failed commit and get its message;
                // failed ones keep their own.
                for (QString& r : results)
                    if (r.isEmpty())
                        r = e;
            }
        }
        for (size_t i = 0; i < batch.size(); ++i)
            batch[i].Done.set_value(results[i]);
    }
}
