#pragma once

#include <cstdint>

#include "stop_signal.h"

// The service's one notion of time: sessions, the login throttle, the event log's threads and
// the intake all read it. The service passes RealClock; tests pass FakeClock, so hours pass in
// milliseconds. Implementations are safe from any thread.
class ServiceClock {
public:
    virtual ~ServiceClock() = default;

    // Milliseconds of a monotonic clock, for time-outs and pacing; never goes back in service.
    virtual uint64_t MonotonicMs() = 0;
    // Whole seconds since 1970 of the real-time clock, for what is dated or planned by the hour.
    virtual int64_t WallSeconds() = 0;
    // Waits until WallSeconds() has reached `deadline` or `stop` is requested; true when stopped.
    virtual bool WaitUntil(StopSignal& stop, int64_t deadline) = 0;
};
