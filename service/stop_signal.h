#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The stop request of the service's threads. It is a latch, not a count: once requested it
// stays set until Reset, so every thread sees it however often it looks, and a stop that comes
// before a thread first waits is not lost. Safe from any thread.
class StopSignal {
public:
    void Request() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    void Reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = false;
    }

    bool Requested() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stopped;
    }

    // Waits until the real-time clock reaches `deadline` or a stop is requested; true when
    // stopped. The wait is measured on the real-time clock itself, the one "now" is read from.
    bool WaitUntil(std::chrono::system_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_until(lock, deadline, [this] { return m_stopped; });
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_stopped; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};
