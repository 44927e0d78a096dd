#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "annotated_mutex.h"
#include "service_clock.h"

// Failed logins per client address. After kFreeFailures failures in a row an address is locked:
// its logins are refused unchecked until the delay has passed. The delay starts at the first
// delay and doubles with every further failure, up to the longest delay. A refused login is not
// a failure and does not lengthen the lock. A successful login clears the address. The table
// keeps at most `capacity` addresses; the one used least recently is dropped for a new one.
// Every loopback address (127.0.0.0/8, ::1) counts as one: any local user has millions of them.
//
// Besides, all addresses together may have kServiceFailures logins checked in a row, and one
// more every window / kServiceFailures; a check that succeeds gives its share back. Once that
// budget is spent every login is refused unchecked, so guessing spread over many addresses is
// slowed too. The budget is whole again one window after the guessing stops.
//
// It also paces the log lines about failures: at most one per address per report interval,
// each telling how many failures were folded into it.
// Time is the clock's monotonic reading; the clock must outlive the throttle.
// All operations may be called from several threads at once.
class LoginThrottle {
public:
    static constexpr uint32_t kFreeFailures = 5;
    static constexpr uint64_t kFirstDelayMs = 1000;
    static constexpr uint64_t kLongestDelayMs = 5 * 60 * 1000;
    static constexpr uint64_t kReportIntervalMs = 1000;
    static constexpr size_t kCapacity = 4096;
    static constexpr uint32_t kServiceFailures = 30;
    static constexpr uint64_t kServiceWindowMs = 60 * 1000;

    // What the caller should log about a failed or refused login.
    struct Report {
        bool due = false;     // log a line now
        uint32_t folded = 0;  // failures of this address not logged since its last line
    };

    explicit LoginThrottle(ServiceClock& clock, size_t capacity = kCapacity);

    // Sets the first delay; the longest delay and the service-wide window are the same multiples
    // of it as by default. Called before any login (the test build shortens or lengthens them).
    void SetFirstDelay(uint64_t firstDelayMs);

    // True while the address is locked (the service-wide budget is not looked at).
    bool Locked(const std::string& address);
    // Before a login is checked: false when it is to be refused unchecked, because the address
    // is locked, because a check that could lock it is still running (the workers would
    // otherwise check a burst of guesses side by side) or because the service-wide budget is
    // spent. A true answer is followed by Failed or Succeeded for the address.
    bool Admit(const std::string& address);
    // A wrong user or password from `address`.
    Report Failed(const std::string& address);
    // A login refused because the address is locked.
    Report Refused(const std::string& address);
    // A good login: the address starts afresh. Gives the failures never logged.
    uint32_t Succeeded(const std::string& address);

    size_t Count() const;

private:
    struct Entry {
        std::string key;  // the address, or one key for all loopback addresses
        uint32_t failures = 0;
        uint64_t lockedUntil = 0;
        uint64_t lastReport = 0;
        bool reported = false;
        uint32_t folded = 0;
        bool checking = false;  // admitted with one free failure left, not yet answered
    };
    using Order = std::list<Entry>;  // most recently used first

    Entry& touch(const std::string& key, uint64_t now) REQUIRES(m_lock);
    // Takes one check from the service-wide budget; false when none is left.
    bool takeFromBudget(uint64_t now) REQUIRES(m_lock);
    Report report(Entry& entry, uint64_t now) REQUIRES(m_lock);

    ServiceClock& m_clock;
    size_t m_capacity;
    mutable Mutex m_lock;
    uint64_t m_firstDelay GUARDED_BY(m_lock) = kFirstDelayMs;
    uint64_t m_longestDelay GUARDED_BY(m_lock) = kLongestDelayMs;
    uint64_t m_serviceWindow GUARDED_BY(m_lock) = kServiceWindowMs;
    // When the service-wide budget is whole again; each check taken moves it on by one share.
    uint64_t m_budgetWholeAt GUARDED_BY(m_lock) = 0;
    Order m_order GUARDED_BY(m_lock);
    std::unordered_map<std::string, Order::iterator> m_index GUARDED_BY(m_lock);
};
