#pragma once

#include "service_clock.h"

// The system's clocks. The monotonic reading is CLOCK_MONOTONIC (std::chrono::steady_clock).
// Wall time and every deadline come from the same real-time clock, so a wait that has ended
// never reads a time before its deadline (as time(), a coarser clock, can).
class RealClock : public ServiceClock {
public:
    uint64_t MonotonicMs() override;
    int64_t WallSeconds() override;
    bool WaitUntil(StopSignal& stop, int64_t deadline) override;
};

// The process's one real clock, for the production wiring and as a default.
ServiceClock& realClock();
