/*
 * Monotonic milliseconds come from steady_clock and wall seconds from system_clock; WaitUntil
 * turns a wall-second deadline into a system_clock time point, so waits and wall readings share
 * one clock.
 */
#include "real_clock.h"

#include <chrono>

uint64_t RealClock::MonotonicMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int64_t RealClock::WallSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool RealClock::WaitUntil(StopSignal& stop, int64_t deadline) {
    using namespace std::chrono;
    return stop.WaitUntil(system_clock::time_point(seconds(deadline)));
}

ServiceClock& realClock() {
    static RealClock clock;
    return clock;
}
