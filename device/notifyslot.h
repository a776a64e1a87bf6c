#pragma once
// A notification field of the location object: the application core sets it
// before a request and clears it in its handler; the result arrives on another
// thread, which calls it.
#include <functional>
#include <mutex>

class TNotifySlot {
public:
    using Handler = std::function<void()>;

    void Set(Handler handler) {
        std::lock_guard guard(Lock);
        Fn = std::move(handler);
    }
    void Clear() { Set(nullptr); }
    bool Assigned() const {
        std::lock_guard guard(Lock);
        return static_cast<bool>(Fn);
    }
    // Calls the handler outside the lock (it may clear or replace itself).
    bool Invoke() const {
        Handler copy;
        {
            std::lock_guard guard(Lock);
            copy = Fn;
        }
        if (!copy)
            return false;
        copy();
        return true;
    }

private:
    mutable std::mutex Lock;
    Handler Fn;
};
