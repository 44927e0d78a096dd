/*
 * A bounded, mutex-guarded queue of events with a single writer turn. Push appends and numbers
 * each event. BeginWrite claims the turn, Peek copies the line, Pop trims its front, and EndWrite
 * or an empty Peek gives the turn back. EndWrite with a hold sets a pause end that BeginWrite
 * checks for ordinary writers; an empty Peek clears it.
 */
#include "pending_events.h"

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <utility>

int64_t monotonicMilliseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds in ms plus nanoseconds cut down to ms: 3 s and 2,500,000 ns give 3002.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

PendingEvents::PendingEvents(Clock clock) : m_clock(std::move(clock)) {}

uint64_t PendingEvents::Push(int64_t time, EventLogEntry entry) {
    MutexLock guard(m_lock);
    if (m_events.size() >= kCapacity) return 0;
    WaitingEvent event;
    // Ids only grow, even across Drop, so none is given twice.
    event.id = ++m_lastId;
    event.time = time;
    event.entry = std::move(entry);
    m_events.push_back(std::move(event));
    return m_lastId;
}

bool PendingEvents::BeginWrite(bool always) {
    const int64_t now = m_clock();
    MutexLock guard(m_lock);
    if (m_writing || m_events.empty()) return false;
    if (!always && now < m_pauseEnd) return false;
    m_writing = true;
    return true;
}

bool PendingEvents::Peek(std::vector<WaitingEvent>& out) {
    out.clear();
    MutexLock guard(m_lock);
    if (m_events.empty()) {
        // Ended under the same lock as Push, so an event added now finds no writer and starts
        // its own turn.
        m_writing = false;
        m_pauseEnd = 0;  // everything went in: the database is free again
        return false;
    }
    out.assign(m_events.begin(), m_events.end());
    return true;
}

void PendingEvents::Pop(size_t count) {
    MutexLock guard(m_lock);
    // Clamped to the current size, so a count larger than what is left empties the line instead of
    // erasing past its end.
    m_events.erase(m_events.begin(), m_events.begin() + static_cast<std::ptrdiff_t>(
                                                            std::min(count, m_events.size())));
}

void PendingEvents::EndWrite(bool held) {
    const int64_t now = m_clock();
    MutexLock guard(m_lock);
    m_writing = false;
    // The pause runs kPauseMs from the end of this turn: a turn ending at 1000 ms keeps ordinary
    // writers out until 3000.
    if (held) m_pauseEnd = now + kPauseMs;
}

size_t PendingEvents::Drop() {
    MutexLock guard(m_lock);
    const size_t count = m_events.size();
    m_events.clear();
    return count;
}

size_t PendingEvents::Size() {
    MutexLock guard(m_lock);
    return m_events.size();
}
