/*
 * Per-address entries sit in a list ordered by last use and are found through a hash index, all
 * under one mutex, while the service-wide budget is a single time stamp. Admit never creates or
 * reorders an entry, though it may mark one as checking, and it spends budget. Failed and Refused
 * create or refresh an entry at the front, so a full table drops its least recently touched
 * address. Succeeded erases the entry and gives one share of budget back.
 */
#include "login_throttle.h"

#include <algorithm>

namespace {

// The table's key for a client address: every loopback address is one client.
std::string keyOf(const std::string& address) {
    if (address.rfind("127.", 0) == 0 || address == "::1" || address.rfind("::ffff:127.", 0) == 0) {
        return "loopback";
    }
    return address;
}

}  // namespace

LoginThrottle::LoginThrottle(ServiceClock& clock, size_t capacity)
    : m_clock(clock), m_capacity(std::max<size_t>(capacity, 1)) {}

void LoginThrottle::SetFirstDelay(uint64_t firstDelayMs) {
    MutexLock guard(m_lock);
    m_firstDelay = std::max<uint64_t>(firstDelayMs, 1);
    // With a first delay of 10 ms the longest delay becomes 3000 ms and the window 600 ms; the
    // budget also starts whole again.
    m_longestDelay = m_firstDelay * (kLongestDelayMs / kFirstDelayMs);
    m_serviceWindow = m_firstDelay * (kServiceWindowMs / kFirstDelayMs);
    m_budgetWholeAt = 0;
}

bool LoginThrottle::takeFromBudget(uint64_t now) {
    const uint64_t share = std::max<uint64_t>(m_serviceWindow / kServiceFailures, 1);
    const uint64_t from = std::max(m_budgetWholeAt, now);
    // from is never before now, so this cannot wrap. With the default 2000 ms share, 30 checks at
    // one instant put m_budgetWholeAt 60000 ms ahead; a 31st would make it 62000, past the window,
    // so it is refused until 2000 ms have passed.
    if (from + share - now > m_serviceWindow) return false;
    m_budgetWholeAt = from + share;
    return true;
}

LoginThrottle::Entry& LoginThrottle::touch(const std::string& key, uint64_t now) {
    auto found = m_index.find(key);
    if (found != m_index.end()) {
        m_order.splice(m_order.begin(), m_order, found->second);
        return m_order.front();
    }
    // Eviction happens only for a key not yet held, and removes the back entry, the one touched
    // longest ago.
    if (m_order.size() >= m_capacity) {
        m_index.erase(m_order.back().key);
        m_order.pop_back();
    }
    m_order.push_front(Entry{});
    Entry& entry = m_order.front();
    entry.key = key;
    entry.lastReport = now;
    m_index.emplace(key, m_order.begin());
    return entry;
}

LoginThrottle::Report LoginThrottle::report(Entry& entry, uint64_t now) {
    Report out;
    // Within the interval since the last line the event is only counted; an entry never reported,
    // or one whose interval has passed, gets a line carrying the count, which restarts at zero.
    if (entry.reported && now - entry.lastReport < kReportIntervalMs) {
        ++entry.folded;
        return out;
    }
    out.due = true;
    out.folded = entry.folded;
    entry.folded = 0;
    entry.reported = true;
    entry.lastReport = now;
    return out;
}

bool LoginThrottle::Locked(const std::string& address) {
    const uint64_t now = m_clock.MonotonicMs();
    MutexLock guard(m_lock);
    auto found = m_index.find(keyOf(address));
    return found != m_index.end() && now < found->second->lockedUntil;
}

bool LoginThrottle::Admit(const std::string& address) {
    const uint64_t now = m_clock.MonotonicMs();
    MutexLock guard(m_lock);
    auto found = m_index.find(keyOf(address));
    Entry* entry = found == m_index.end() ? nullptr : &*found->second;
    const bool mayLock = entry != nullptr && entry->failures + 1 >= kFreeFailures;
    if (entry != nullptr && now < entry->lockedUntil) return false;
    if (mayLock && entry->checking) return false;
    // Budget is taken only once the per-address tests pass, and checking is set only after it was
    // taken, so a budget refusal leaves no check pending.
    if (!takeFromBudget(now)) return false;
    if (mayLock) entry->checking = true;
    return true;
}

LoginThrottle::Report LoginThrottle::Failed(const std::string& address) {
    const uint64_t now = m_clock.MonotonicMs();
    MutexLock guard(m_lock);
    Entry& entry = touch(keyOf(address), now);
    entry.checking = false;
    if (entry.failures < UINT32_MAX) ++entry.failures;
    if (entry.failures >= kFreeFailures) {
        uint64_t delay = m_firstDelay;
        // One doubling per failure beyond the fifth, stopping once the longest delay is reached
        // however large the count: failure 14 reaches 512000 ms, cut to 300000.
        for (uint32_t n = kFreeFailures; n < entry.failures && delay < m_longestDelay; ++n) {
            delay *= 2;
        }
        entry.lockedUntil = now + std::min(delay, m_longestDelay);
    }
    return report(entry, now);
}

LoginThrottle::Report LoginThrottle::Refused(const std::string& address) {
    const uint64_t now = m_clock.MonotonicMs();
    MutexLock guard(m_lock);
    return report(touch(keyOf(address), now), now);
}

uint32_t LoginThrottle::Succeeded(const std::string& address) {
    MutexLock guard(m_lock);
    // The check it was admitted for takes nothing from the budget.
    const uint64_t share = std::max<uint64_t>(m_serviceWindow / kServiceFailures, 1);
    // Clamped so the time stamp never goes below zero.
    m_budgetWholeAt -= std::min(m_budgetWholeAt, share);
    auto found = m_index.find(keyOf(address));
    if (found == m_index.end()) return 0;
    uint32_t folded = found->second->folded;
    m_order.erase(found->second);
    m_index.erase(found);
    return folded;
}

size_t LoginThrottle::Count() const {
    MutexLock guard(m_lock);
    return m_order.size();
}
