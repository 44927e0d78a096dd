#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "annotated_mutex.h"
#include "event_logger.h"

// One event on its way to the database, stamped when it happened.
struct WaitingEvent {
    uint64_t id = 0;   // order of arrival, from 1
    int64_t time = 0;  // seconds since 1970
    EventLogEntry entry;
};

// The events that wait to be written to the event log, oldest first, so that a database another
// connection holds delays an event instead of losing it or keeping the caller. Any thread adds
// at the back; one writer at a time takes from the front, under a turn that no caller waits for.
// After a write the database refused because it was held, ordinary writers leave it alone for a
// pause and only writers that always try (the poller's round) do. Safe from any thread.
class PendingEvents {
public:
    static constexpr size_t kCapacity = 256;
    static constexpr int64_t kPauseMs = 2000;

    using Clock = std::function<int64_t()>;  // milliseconds of a monotonic clock

    explicit PendingEvents(Clock clock);

    // Appends an event; its id, or 0 when kCapacity events wait already and it is not kept.
    uint64_t Push(int64_t time, EventLogEntry entry);

    // Takes the writer's turn: true when an event waits, nobody else writes and, unless
    // `always`, no pause runs.
    bool BeginWrite(bool always);
    // Writer: copies the waiting events into `out`, oldest first; when none waits the turn ends
    // and false comes back.
    bool Peek(std::vector<WaitingEvent>& out);
    // Writer: the first `count` events Peek gave are done with (stored or lost).
    void Pop(size_t count);
    // Writer: ends the turn with events left; `held`: because the database was held, which
    // starts a pause.
    void EndWrite(bool held);

    // Removes every waiting event and gives their number (the log closes).
    size_t Drop();
    size_t Size();

private:
    Clock m_clock;
    Mutex m_lock;
    std::deque<WaitingEvent> m_events GUARDED_BY(m_lock);
    uint64_t m_lastId GUARDED_BY(m_lock) = 0;
    bool m_writing GUARDED_BY(m_lock) = false;
    int64_t m_pauseEnd GUARDED_BY(m_lock) = 0;  // ordinary writers wait until then
};

// Milliseconds of CLOCK_MONOTONIC.
int64_t monotonicMilliseconds();
