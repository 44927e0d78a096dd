#include "mailer.h"

#include <chrono>
#include <string>
#include <thread>

#include "lock_wait.h"
#include "sqlite_statement.h"

namespace {

constexpr const char* kSelectPending =
    "SELECT ROWID,ev_time,ev_type,ev_code,ev_devname,ev_data,ev_mailsent FROM events_v1 "
    "WHERE ev_mailsent<? AND ev_code<100 ORDER BY ROWID LIMIT ?";
constexpr const char* kUpdateMailFlag = "UPDATE events_v1 SET ev_mailsent=? WHERE ROWID=?";

// A mail that went out must not go again, so the mark of a row is tried again while another
// program holds the file, about as long as a writer used to wait for it (20 tries of a lock wait
// each). Between tries the connection is left to the workers.
constexpr int kMarkTries = 20;
constexpr std::chrono::milliseconds kBetweenTries{10};

}  // namespace

bool EventMailQueue::ReadPendingMail(int limit, std::vector<PendingMail>& out) {
    out.clear();
    SqliteStatement s = sqlitePrepare(m_db, kSelectPending);
    if (!s) return false;
    sqlite3_bind_int(s.get(), 1, kMailSentDone);
    sqlite3_bind_int(s.get(), 2, limit);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        PendingMail row;
        row.rowid = sqlite3_column_int64(s.get(), 0);
        row.entry.time = sqlite3_column_int64(s.get(), 1);
        row.entry.type = sqlite3_column_int(s.get(), 2);
        row.entry.code = sqlite3_column_int(s.get(), 3);
        row.entry.devname = sqliteColumnText(s.get(), 4);
        row.entry.data = sqliteColumnText(s.get(), 5);
        row.mailsent = sqlite3_column_int(s.get(), 6);
        out.push_back(std::move(row));
    }
    // The statement is finished here, before any mail is sent: no read stays open meanwhile.
    return rc == SQLITE_DONE;
}

bool EventMailQueue::SetMailSent(int64_t rowid, int sent) {
    for (int attempt = 0; attempt < kMarkTries; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kBetweenTries);
        int rc;
        {
            LockWait wait;
            SqliteLock lock(m_db);
            SqliteStatement s = sqlitePrepare(m_db, kUpdateMailFlag);
            if (s) {
                sqlite3_bind_int64(s.get(), 1, sent);
                sqlite3_bind_int64(s.get(), 2, rowid);
                rc = sqlite3_step(s.get());
            } else {
                rc = sqlite3_errcode(m_db);
            }
        }
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return false;
    }
    return false;
}

bool EventMailQueue::Add(const EventLogEntry& entry) {
    return m_log.Add(entry);
}

int runMailerRound(ConfigStore& config, MailQueue& queue, const MailSender& send,
                   const StopSignal& stop) {
    MailSettings settings;
    if (!config.GetMailSettings(settings)) return -1;
    return runMailRound(settings, queue, send, [&stop] { return stop.Requested(); });
}

void runMailer(ConfigStore& config, MailQueue& queue, const MailSender& send, ServiceClock& clock,
               StopSignal& stop) noexcept {
    for (;;) {
        if (clock.WaitUntil(stop, clock.WallSeconds() + kMailIntervalSeconds)) return;
        runMailerRound(config, queue, send, stop);
    }
}
