#pragma once
// Group commit for the one SQLite writer: the writes of many requests run one
// after the other on a thread of their own, each inside a savepoint, and are
// committed together; each caller gets its answer once that commit is done. The
// writer thus never waits to be woken between two writes, and one commit serves
// many uploads.
#include "portal/portaldb.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

class TWriteBatcher {
public:
    // A write; false rolls back what it did (and only that).
    using TWork = std::function<bool(TPortalDb&)>;

    // lock guards db (held for each batch); the thread starts at once.
    TWriteBatcher(std::mutex& lock, TPortalDb& db);
    ~TWriteBatcher();
    TWriteBatcher(const TWriteBatcher&) = delete;
    TWriteBatcher& operator=(const TWriteBatcher&) = delete;

    // Runs work in the next batch; true once it succeeded and its batch was
    // committed. On failure error holds the database's message.
    bool Run(const TWork& work, QString* error = nullptr);

private:
    struct TJob {
        const TWork* Work;
        std::promise<QString> Done; // empty: committed
    };
    void loop();

    std::mutex& Lock;
    TPortalDb& Db;
    std::mutex QueueMutex;
    std::condition_variable Queued;
    std::deque<TJob> Jobs;
    bool Stopping = false;
    std::thread Thread;
};
