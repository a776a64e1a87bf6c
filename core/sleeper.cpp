/*
 * Suspends the calling thread for positive waits; other values return immediately.
 */
#include "core/sleeper.h"

#include <chrono>
#include <thread>

void TSleeper::Sleep(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
