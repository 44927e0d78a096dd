#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>

#include "annotated_mutex.h"
#include "event_logger.h"
#include "loss_report.h"
#include "pending_events.h"
#include "real_clock.h"
#include "service_clock.h"

// One background thread of the event log: runs its body once; the body loops until the stop
// signal.
class WorkerThread {
public:
    // False when the thread could not be created.
    bool Start(std::function<void()> body) {
        try {
            m_thread = std::thread(std::move(body));
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }
    bool Started() const { return m_thread.joinable(); }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::thread m_thread;
};

// The state behind EventLogger, shared with the background threads' code.
struct EventLogger::Impl {
    static constexpr int kPoller = 0;
    static constexpr int kScheduler = 1;
    static constexpr int kMailer = 2;

    sqlite3* db = nullptr;  // serialized connection; null while closed
    std::string dbPath;
    Mutex backupLock;  // one backup at a time, so copies never interleave

    // Events that could not be stored. While the threads run, paced on their clock, so on the
    // same timeline as their rounds; else on the real one.
    LossReport losses{realClock()};
    PendingEvents pending{monotonicMilliseconds};  // events not written yet

    // Writes the waiting events oldest first, within the calling thread's LockWait deadline,
    // until none is left or the database is held by another connection (they then wait for a
    // later write). An event the database refuses for another reason is lost and reported.
    // `always`: also during the pause after a refusal. True when the event with id `mine` was
    // lost.
    bool WritePending(bool always, uint64_t mine);
    // One lost event, refused by the database for `reason`.
    void ReportLoss(const std::string& reason);

    StopSignal stop;                               // the one stop signal of the three threads
    Mutex lifecycle;                               // Start and Stop one at a time
    WorkerThread thread[3] GUARDED_BY(lifecycle);  // poller, scheduler, mailer
};
