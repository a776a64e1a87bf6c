#pragma once
// A handler field that one thread sets or clears and another thread calls,
// e.g. the completion handler of a transfer cycle.
#include <functional>
#include <mutex>

template <class... Args> class TEventSlot {
public:
    using Handler = std::function<void(Args...)>;

    void Set(Handler handler) {
        std::lock_guard guard(Lock);
        Fn = std::move(handler);
    }
    void Clear() { Set(nullptr); }
    bool Assigned() const {
        std::lock_guard guard(Lock);
        return static_cast<bool>(Fn);
    }
    // Calls the handler (outside the lock) when one is set; returns whether it was.
    bool Invoke(Args... args) const {
        Handler copy;
        {
            std::lock_guard guard(Lock);
            copy = Fn;
        }
        if (!copy)
            return false;
        copy(args...);
        return true;
    }

private:
    mutable std::mutex Lock;
    Handler Fn;
};
