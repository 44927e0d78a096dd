#pragma once

#include <chrono>

// How long the event log waits for a lock that another connection to its file holds (an
// administrator's sqlite3 shell, a backup tool). A LockWait scope gives the calling thread one
// deadline: every statement the thread runs within it, and the thread's wait for the shared
// connection behind other threads, ends by then. A statement run outside any scope waits
// kLockWait from the first time it is refused.

inline constexpr std::chrono::milliseconds kLockWait{250};

class LockWait {
public:
    // The deadline is `budget` from now, or the enclosing scope's when that comes first.
    explicit LockWait(std::chrono::milliseconds budget = kLockWait);
    ~LockWait();
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    // True when the calling thread is in a scope whose deadline has passed.
    static bool Passed();

    // The connection's busy handler (sqlite3_busy_handler): sleeps a little and asks SQLite to
    // try again (1) until the deadline, then gives up (0), so the statement fails with
    // SQLITE_BUSY. `count` is how often it was called for the current refusal.
    static int Busy(void* unused, int count) noexcept;

private:
    std::chrono::steady_clock::time_point m_previous;
};
