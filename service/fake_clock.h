#pragma once

// Test-only: a simulated clock, so hours pass in milliseconds. Its monotonic and wall readings
// are one timeline: wall seconds are its milliseconds / 1000. A test moves it by hand (Set,
// Advance) or lets the threads that wait on it move it.
//
// The clock knows how many threads use it. Time moves only when all of them wait: it jumps to
// the earliest deadline and releases that one thread, so the threads take turns in deadline
// order, one at a time, as if on one real timeline. A deadline past `end` parks its thread
// until the stop signal; WaitParked tells the test when every thread got there.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

#include "service_clock.h"

class FakeClock : public ServiceClock {
public:
    // Starts at `start` seconds; waits for a deadline past `end` park.
    FakeClock(int64_t start, int64_t end, int threads = 1)
        : m_nowMs(start * 1000), m_end(end), m_threads(threads) {}
    // A clock moved by hand only, at `startMs`.
    explicit FakeClock(uint64_t startMs = 0)
        : m_nowMs(static_cast<int64_t>(startMs)), m_end(0), m_threads(1) {}

    // Sets the time; unlike a real monotonic clock it may go back.
    void SetMs(uint64_t ms) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nowMs = static_cast<int64_t>(ms);
    }
    void AdvanceMs(uint64_t ms) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nowMs += static_cast<int64_t>(ms);
    }

    // After time has moved, reads give `seconds` less until the thread waits again, as a coarse
    // clock that lags the timed wait would.
    void SetReadLag(int64_t seconds) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lag = seconds;
    }

    uint64_t MonotonicMs() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<uint64_t>(m_nowMs);
    }

    int64_t WallSeconds() override {
        std::lock_guard<std::mutex> lock(m_mutex);
        const int64_t now = m_nowMs / 1000;
        return m_lagging ? now - m_lag : now;
    }

    bool WaitUntil(StopSignal& stop, int64_t deadline) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_lagging = false;
        const uint64_t ticket = m_nextTicket++;
        m_waiting.emplace(deadline, ticket);
        m_changed.notify_all();
        bool parked = false;
        for (;;) {
            if (stop.Requested()) {
                m_waiting.erase({deadline, ticket});
                return true;
            }
            const bool allWaiting = static_cast<int>(m_waiting.size()) == m_threads;
            const bool first = *m_waiting.begin() == std::make_pair(deadline, ticket);
            if (allWaiting && first && deadline <= m_end) {
                m_waiting.erase(m_waiting.begin());
                if (deadline * 1000 > m_nowMs) {
                    m_nowMs = deadline * 1000;
                    m_lagging = m_lag != 0;
                }
                ++m_waits;
                return false;
            }
            if (allWaiting && m_waiting.begin()->first > m_end && !parked) {
                parked = true;
                m_parked = true;
                m_changed.notify_all();
            }
            // The stop signal has its own condition; look at it now and then.
            m_changed.wait_for(lock, std::chrono::milliseconds(5));
        }
    }

    // Blocks until every thread waits for a time past the end.
    void WaitParked() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_parked; });
    }

    int64_t Waits() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_waits;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int64_t m_nowMs;
    const int64_t m_end;
    const int m_threads;
    int64_t m_lag = 0;
    bool m_lagging = false;
    bool m_parked = false;
    int64_t m_waits = 0;
    uint64_t m_nextTicket = 0;
    std::set<std::pair<int64_t, uint64_t>> m_waiting;  // (deadline, arrival) of waiters
};
