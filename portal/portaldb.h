#pragma once
// The database the portal keeps its state in, whichever engine holds it
// (SQLite for one process, PostgreSQL for several sharing one database). Every
// value enters a statement as a bound parameter (?1, ?2, … in the SQL text);
// failures are results with the engine's message in Error(). Statements use the
// SQL both engines speak; Dialect() tells the few places that differ.
#include <QString>
#include <QVariant>
#include <QVector>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class TPortalDb {
public:
    using Row = QVector<QVariant>;
    enum class TDialect { Sqlite, Postgres };

    virtual ~TPortalDb() = default;
    virtual TDialect Dialect() const { return TDialect::Sqlite; }
    bool Postgres() const { return Dialect() == TDialect::Postgres; }

    // One statement; the parameters bind to ?1, ?2, … in order.
    virtual bool Exec(const QString& sql, const QVector<QVariant>& params = {}) = 0;
    // Several statements separated by ";" without parameters.
    virtual bool ExecScript(const QString& sql) = 0;
    virtual QVector<Row> Query(const QString& sql, const QVector<QVariant>& params = {}, bool* ok = nullptr) = 0;
    // First column of the first row, or an invalid QVariant.
    QVariant Scalar(const QString& sql, const QVector<QVariant>& params = {});
    // Rows the last statement changed.
    virtual int Changes() const = 0;
    virtual QString Error() const = 0;
    // A write transaction (SQLite takes its write lock at once).
    bool Begin() { return Exec(Postgres() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")); }
};

// Connections opened as needed (at most kMaxOpen; then a caller waits for one
// to come back) and handed out one at a time, so that readers never wait for
// each other or for the writer.
class TPortalDbPool {
public:
    using TOpen = std::function<std::unique_ptr<TPortalDb>()>;
    explicit TPortalDbPool(TOpen open = {}) : Open(std::move(open)) {}
    void SetOpener(TOpen open) {
        std::lock_guard guard(Mutex);
        Open = std::move(open);
        Opened -= static_cast<int>(Free.size());
        Free.clear();
    }

    class TLease {
    public:
        TLease(TPortalDbPool* pool, std::unique_ptr<TPortalDb> db) : Pool(pool), Db(std::move(db)) {}
        ~TLease() {
            if (Db)
                Pool->giveBack(std::move(Db));
        }
        TLease(TLease&&) = default;
        TLease(const TLease&) = delete;
        TLease& operator=(const TLease&) = delete;
        explicit operator bool() const { return Db != nullptr; }
        TPortalDb* operator->() const { return Db.get(); }
        TPortalDb& operator*() const { return *Db; }

    private:
        TPortalDbPool* Pool;
        std::unique_ptr<TPortalDb> Db;
    };

    static constexpr int kMaxOpen = 16;

    // A connection, or an empty lease when none can be opened.
    TLease Take() {
        TOpen open;
        {
            std::unique_lock guard(Mutex);
            Returned.wait(guard, [this] { return !Free.empty() || Opened < kMaxOpen; });
            if (!Free.empty()) {
                auto db = std::move(Free.back());
                Free.pop_back();
                return TLease(this, std::move(db));
            }
            open = Open;
            ++Opened;
        }
        auto db = open ? open() : nullptr;
        if (!db) {
            std::lock_guard guard(Mutex);
            --Opened;
            Returned.notify_one();
        }
        return TLease(this, std::move(db));
    }

private:
    void giveBack(std::unique_ptr<TPortalDb> db) {
        std::lock_guard guard(Mutex);
        Free.push_back(std::move(db));
        Returned.notify_one();
    }
    std::mutex Mutex;
    std::condition_variable Returned;
    TOpen Open;
    std::vector<std::unique_ptr<TPortalDb>> Free;
    int Opened = 0;
};
