#pragma once
// The one object through which every fixed wait of the application core goes
// (the pause after a message, the pacing of uploads, geocoding delays). Tests
// replace it with TNoSleeper so they run at full speed and can still see which
// waits were asked for.
#include <atomic>

class TSleeper {
public:
    virtual ~TSleeper() = default;
    // Blocks the calling thread for ms milliseconds (nothing for ms <= 0).
    virtual void Sleep(int ms);
};

// Returns at once; counts the requested waits.
class TNoSleeper final : public TSleeper {
public:
    void Sleep(int ms) override {
        Calls.fetch_add(1);
        TotalMs.fetch_add(ms > 0 ? ms : 0);
    }
    std::atomic<int> Calls{0};
    std::atomic<long long> TotalMs{0};
};
