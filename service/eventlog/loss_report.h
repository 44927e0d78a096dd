#pragma once

#include <atomic>
#include <cstdint>

#include "annotated_mutex.h"
#include "service_clock.h"

// Paces the log lines about events that could not be stored: the first loss is reported at
// once, later ones at most once per interval, each report carrying the number lost since the
// previous one. Losses folded into a later line are given out by TakeDue once the interval has
// passed, so none stays unreported while no further loss comes. Safe from any thread.
class LossReport {
public:
    static constexpr int64_t kIntervalSeconds = 60;

    // Paced on the clock's monotonic reading; the clock must outlive the report or the next
    // UseClock.
    explicit LossReport(ServiceClock& clock) : m_clock(&clock) {}

    // Paces on `clock` from now on (the clock may go back or jump: see TakeDue).
    void UseClock(ServiceClock& clock) { m_clock = &clock; }

    // One more event lost. Gives the number to report now (this one included), or 0 when the
    // line is folded into a later one.
    uint64_t Lost();
    // Events lost without a line of their own now (they are reported by the next line).
    void Fold(uint64_t count);
    // The losses not reported yet when an interval has passed since the last line (or the clock
    // went back), now counted as reported; else 0.
    uint64_t TakeDue();
    // The losses not reported yet, now counted as reported.
    uint64_t TakePending();

private:
    // Whether a line may be written at `now`.
    bool Due(int64_t now) const REQUIRES(m_lock);

    int64_t nowSeconds() const {
        return static_cast<int64_t>(m_clock.load()->MonotonicMs() / 1000);
    }

    std::atomic<ServiceClock*> m_clock;
    Mutex m_lock;
    bool m_reported GUARDED_BY(m_lock) = false;
    int64_t m_lastReport GUARDED_BY(m_lock) = 0;
    uint64_t m_pending GUARDED_BY(m_lock) = 0;
};
