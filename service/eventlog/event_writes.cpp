// EventLogger's writes: events go to the database through the line of waiting events, in
// batches, and no caller waits for a lock longer than its LockWait.

#include <cinttypes>
#include <ctime>
#include <string>
#include <vector>

#include "event_logger.h"
#include "event_logger_impl.h"
#include "lock_wait.h"
#include "log.h"
#include "sqlite_statement.h"

namespace {

constexpr const char* kInsert = "INSERT INTO events_v1 values (?,0,?,?,?,?)";

bool heldElsewhere(int rc) {
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
}

// What became of each event of a batch.
struct BatchResult {
    bool held = false;              // nothing was written: the database is held elsewhere
    size_t done = 0;                // the first `done` events are stored or lost
    std::vector<std::string> lost;  // per event: empty, or why it was lost
};

int insertEvent(sqlite3* db, const WaitingEvent& event) {
    SqliteStatement s = sqlitePrepare(db, kInsert);
    if (!s) return sqlite3_errcode(db);
    const EventLogEntry& e = event.entry;
    sqlite3_bind_int64(s.get(), 1, static_cast<sqlite3_int64>(event.time));
    sqlite3_bind_int(s.get(), 2, e.type);
    sqlite3_bind_text(s.get(), 3, e.devname.data(), static_cast<int>(e.devname.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(s.get(), 4, e.code);
    sqlite3_bind_text(s.get(), 5, e.data.data(), static_cast<int>(e.data.size()), SQLITE_TRANSIENT);
    return sqlite3_step(s.get());
}

// Writes the events in one transaction, so a line of them costs one commit. An event the
// database refuses on its own (a trigger, a constraint) is lost alone; a failure that ends the
// transaction (a full disk) loses the events written so far in it with the one that failed; a
// lock held elsewhere leaves every event waiting.
BatchResult storeBatch(sqlite3* db, const std::vector<WaitingEvent>& events) {
    // The connection's own lock held over the whole batch, so the messages read are this
    // batch's and no other thread's statement falls into the transaction.
    SqliteLock lock(db);
    BatchResult result;
    result.lost.resize(events.size());
    const bool single = events.size() == 1;
    if (!single) {
        const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (heldElsewhere(rc)) {
            result.held = true;
            return result;
        }
        if (rc != SQLITE_OK) {
            // No transaction to be had: the first event goes alone and says why.
            const int one = insertEvent(db, events[0]);
            if (heldElsewhere(one)) {
                result.held = true;
                return result;
            }
            if (one != SQLITE_DONE) result.lost[0] = sqlite3_errmsg(db);
            result.done = 1;
            return result;
        }
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const int rc = insertEvent(db, events[i]);
        if (rc == SQLITE_DONE) continue;
        if (heldElsewhere(rc)) {
            if (!single) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            result.held = true;
            return result;
        }
        const std::string reason = sqlite3_errmsg(db);
        if (single || sqlite3_get_autocommit(db) == 0) {
            result.lost[i] = reason;  // the statement alone was undone
            continue;
        }
        // The failure ended the transaction: what it held is gone with it.
        for (size_t j = 0; j <= i; ++j) result.lost[j] = reason;
        result.done = i + 1;
        return result;
    }
    if (!single) {
        const int rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (heldElsewhere(rc)) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            result.held = true;
            return result;
        }
        if (rc != SQLITE_OK) {
            const std::string reason = sqlite3_errmsg(db);
            if (sqlite3_get_autocommit(db) == 0)
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            for (auto& why : result.lost) why = reason;
        }
    }
    result.done = events.size();
    return result;
}

}  // namespace

bool EventLogger::Add(const EventLogEntry& entry) {
    if (!m_impl->db) return false;
    LockWait wait;
    const uint64_t id = m_impl->pending.Push(static_cast<int64_t>(time(nullptr)), entry);
    if (id == 0) {
        if (uint64_t lost = m_impl->losses.Lost()) {
            logPrint(kLogError,
                     "event log: fail to add event: the database is held elsewhere and %zu events "
                     "already wait for it (events lost since the last such line: %" PRIu64 ")",
                     PendingEvents::kCapacity, lost);
        }
        return false;
    }
    return !m_impl->WritePending(false, id);
}

void EventLogger::Flush() {
    if (!m_impl->db) return;
    {
        LockWait wait;
        m_impl->WritePending(true, 0);
    }
    if (uint64_t lost = m_impl->losses.TakeDue()) {
        logPrint(kLogError, "event log: events lost since the last such line: %" PRIu64, lost);
    }
}

bool EventLogger::Impl::WritePending(bool always, uint64_t mine) {
    if (!pending.BeginWrite(always)) return false;
    bool mineLost = false;
    std::vector<WaitingEvent> batch;
    while (pending.Peek(batch)) {
        if (LockWait::Passed()) {
            pending.EndWrite(false);
            break;
        }
        const BatchResult result = storeBatch(db, batch);
        if (result.held) {
            // The events stay first in line for a later write.
            pending.EndWrite(true);
            break;
        }
        pending.Pop(result.done);
        for (size_t i = 0; i < result.done; ++i) {
            if (result.lost[i].empty()) continue;
            if (batch[i].id == mine) mineLost = true;
            ReportLoss(result.lost[i]);
        }
    }
    return mineLost;
}

void EventLogger::Impl::ReportLoss(const std::string& reason) {
    if (uint64_t lost = losses.Lost()) {
        logPrint(kLogError,
                 "event log: fail to add event: %s (events lost since the last such line: %" PRIu64
                 ")",
                 reason.c_str(), lost);
    }
}
