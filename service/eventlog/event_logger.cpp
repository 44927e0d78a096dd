/*
 * Stores the service's events in the SQLite table events_v1 and counts, reads, clears and backs
 * them up. Open creates the table and checks, through foreignColumns, that its columns match
 * kColumnNames in order. Only after that check does it publish the connection in Impl. Count, Get,
 * Clear and Backup return a failure value while Impl::db is null. Each database call first sets up
 * a LockWait, and LockWait::Busy, installed at Open, works against that caller's deadline. Stop
 * joins the background threads before Close releases the connection, and Stop's last write turns
 * events still waiting into counted losses.
 */
#include "event_logger.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "event_logger_impl.h"
#include "lock_wait.h"
#include "log.h"
#include "sqlite_statement.h"

namespace {

// IF NOT EXISTS keeps an existing table and its rows; whether that table has the log's shape is
// checked afterwards by foreignColumns, not here.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS events_v1 (ev_time datetime,ev_mailsent int,ev_type int,"
    "ev_devname text,ev_code int,ev_data text)";
constexpr const char* kCount = "SELECT COUNT(*) FROM events_v1";
// rowid desc orders events stamped in the same second, so the one inserted last comes first; LIMIT
// and OFFSET are bound from Get's length and start.
constexpr const char* kSelectPage =
    "SELECT ev_time,ev_type,ev_code,ev_devname,ev_data FROM events_v1 "
    "order by ev_time desc, rowid desc LIMIT ? OFFSET ?";
constexpr const char* kClear = "DELETE FROM events_v1";
constexpr const char* kColumns = "PRAGMA table_info(events_v1)";
// The table's columns in the order the statements above rely on.
constexpr const char* kColumnNames[] = {"ev_time",    "ev_mailsent", "ev_type",
                                        "ev_devname", "ev_code",     "ev_data"};

// The start-up creates the table before any request is served, so it may wait for a lock as
// long as before; and the events still waiting when the log stops get a last chance.
constexpr std::chrono::milliseconds kOpenWait{5000};
constexpr std::chrono::milliseconds kClosingWait{1000};

// The folder part of a path, where the backup is placed: "eventlog.db" gives ".", "/eventlog.db"
// gives "/" and "/var/lib/eventlog.db" gives "/var/lib".
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Empty when events_v1 has the log's columns, else what it has instead.
std::string foreignColumns(sqlite3* db) {
    // Column 1 of each table_info row is the column name; a failure to prepare returns SQLite's
    // message, which makes Open fail too.
    SqliteStatement s = sqlitePrepare(db, kColumns);
    if (!s) return sqlite3_errmsg(db);
    std::string found;
    bool same = true;
    size_t n = 0;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
        const std::string name = sqliteColumnText(s.get(), 1);
        // A name out of place, or any name past the sixth, marks a mismatch, but every name is
        // still gathered for the message; a table (id, note) ends with n = 2 and same false.
        if (n >= std::size(kColumnNames) || name != kColumnNames[n]) same = false;
        found += (n++ == 0 ? "" : ", ") + name;
    }
    // Both checks are needed: a table with only the first five columns keeps same true but ends
    // with n = 5.
    if (same && n == std::size(kColumnNames)) return "";
    return "table events_v1 has the columns (" + found + "), not the event log's six";
}

}  // namespace

EventLogger::EventLogger() : m_impl(std::make_unique<Impl>()) {}

EventLogger::~EventLogger() {
    Stop();
    Close();
}

bool EventLogger::Open(const std::string& dbPath) {
    std::string ignored;
    return Open(dbPath, ignored);
}

bool EventLogger::Open(const std::string& dbPath, std::string& error) {
    // Closing first stops running threads and drops the old connection, so a failed Open leaves
    // the logger closed.
    Close();
    LockWait wait(kOpenWait);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(dbPath.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    std::string reason;
    // The steps stop at the first failure; the busy handler is installed before the CREATE, so
    // that statement already waits for another connection's lock within kOpenWait.
    if (rc != SQLITE_OK || sqlite3_busy_handler(db, LockWait::Busy, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kCreateTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
        // A handle can exist even when the open failed, and its message is then used; without one,
        // only the text of the code is left.
        reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    } else {
        reason = foreignColumns(db);
    }
    if (!reason.empty()) {
        error = dbPath + ": " + reason;
        // sqlite3_close accepts null, so this also covers an open that produced no handle; nothing
        // was stored in m_impl, so the logger stays closed.
        sqlite3_close(db);
        return false;
    }
    m_impl->db = db;
    m_impl->dbPath = dbPath;
    return true;
}

void EventLogger::Close() {
    Stop();  // the threads use the connection
    if (m_impl->db) sqlite3_close(m_impl->db);
    m_impl->db = nullptr;
}

bool EventLogger::IsOpen() const {
    return m_impl->db != nullptr;
}

void EventLogger::Stop() {
    // lifecycle keeps Start and Stop from overlapping, so the thread array is not joined while it
    // is being filled.
    MutexLock lock(m_impl->lifecycle);
    m_impl->stop.Request();
    for (int t : {Impl::kMailer, Impl::kScheduler, Impl::kPoller}) m_impl->thread[t].Join();
    // Reset lets a later Start run the threads again.
    m_impl->stop.Reset();
    // With the threads gone, loss reports are paced on the real clock.
    m_impl->losses.UseClock(realClock());
    if (m_impl->db) {
        LockWait wait(kClosingWait);
        // always = true writes even during the pause after a refusal, since this is the events'
        // last chance.
        m_impl->WritePending(true, 0);
    }
    // Whatever could not be written within kClosingWait is dropped and counted as lost: three
    // events left under another connection's exclusive lock make the line below report 3.
    m_impl->losses.Fold(m_impl->pending.Drop());
    if (uint64_t lost = m_impl->losses.TakePending()) {
        logPrint(kLogError, "event log: events lost since the last such line: %" PRIu64, lost);
    }
}

int EventLogger::Count() {
    sqlite3* db = m_impl->db;
    if (!db) return -1;
    LockWait wait;
    // The connection is held for the whole query, so sqlite3_errmsg reports this call's failure
    // and not another thread's.
    SqliteLock lock(db);
    SqliteStatement s = sqlitePrepare(db, kCount);
    if (!s || sqlite3_step(s.get()) != SQLITE_ROW) {
        logPrint(kLogError, "event log: fail to count events: %s", sqlite3_errmsg(db));
        return -1;
    }
    return sqlite3_column_int(s.get(), 0);
}

int EventLogger::Get(int start, int length,
                     const std::function<void(const EventLogEntry&)>& callback) {
    // SQLite reads a negative LIMIT as "no limit".
    if (start < 0 || length < 0) return -1;
    sqlite3* db = m_impl->db;
    if (!db) return -1;
    LockWait wait;
    // The callback runs between the steps, so the connection is not held for the whole loop;
    // the message of a failure is read right after it.
    SqliteStatement s = sqlitePrepare(db, kSelectPage);
    if (!s) {
        logPrint(kLogError, "event log: fail to read events: %s", sqlite3_errmsg(db));
        return -1;
    }
    // Parameters are 1-based: 1 is LIMIT (length) and 2 is OFFSET (start). Get(20, 10) yields rows
    // 21 to 30 of the newest-first order.
    sqlite3_bind_int(s.get(), 1, length);
    sqlite3_bind_int(s.get(), 2, start);
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        EventLogEntry entry;
        entry.time = sqlite3_column_int64(s.get(), 0);
        entry.type = sqlite3_column_int(s.get(), 1);
        entry.code = sqlite3_column_int(s.get(), 2);
        entry.devname = sqliteColumnText(s.get(), 3);
        entry.data = sqliteColumnText(s.get(), 4);
        // A null callback still steps through every row, so the return value counts them.
        if (callback) callback(entry);
        ++rows;
    }
    if (rc == SQLITE_DONE) return rows;
    // The step's own code is used, because the connection's last message may belong to another
    // thread by now.
    logPrint(kLogError, "event log: fail to read events: %s", sqlite3_errstr(rc));
    return -1;
}

bool EventLogger::Clear() {
    sqlite3* db = m_impl->db;
    if (!db) return false;
    LockWait wait;
    SqliteLock lock(db);
    if (sqlite3_exec(db, kClear, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    logPrint(kLogError, "event log: fail to clear events: %s", sqlite3_errmsg(db));
    return false;
}

bool EventLogger::Backup(std::string& backupPath) {
    if (!m_impl->db) return false;
    MutexLock guard(m_impl->backupLock);
    LockWait wait;
    // The name is always the same in the database's folder, so each backup replaces the previous
    // one.
    const std::string target = folderOf(m_impl->dbPath) + "/eventlog.bak";

    // Built under a fresh name and renamed into place: a download of an earlier copy keeps
    // reading a whole file.
    std::string temp = target + ".XXXXXX";
    // mkostemp replaces the X's in place and creates the file empty; it is closed at once because
    // SQLite opens it by name and reads an empty file as an empty database.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        logPrint(kLogError, "event log: fail to back up to %s: %s", temp.c_str(),
                 std::strerror(errno));
        return false;
    }
    close(fd);

    sqlite3* copy = nullptr;
    std::string reason;
    if (sqlite3_open_v2(temp.c_str(), &copy, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        reason = copy != nullptr ? sqlite3_errmsg(copy) : "cannot open";
    } else if (sqlite3_backup* backup = sqlite3_backup_init(copy, "main", m_impl->db, "main")) {
        // -1 copies every page in one step, so the copy reflects a single state of the source.
        int step = sqlite3_backup_step(backup, -1);
        // finish releases the backup object whatever the step returned; a failure it records is
        // then read from the destination connection.
        sqlite3_backup_finish(backup);
        if (step != SQLITE_DONE) {
            reason = sqlite3_errstr(step);
        } else if (sqlite3_errcode(copy) != SQLITE_OK) {
            reason = sqlite3_errmsg(copy);
        }
    } else {
        reason = sqlite3_errmsg(copy);
    }
    // The copy is closed before the rename, and a failed close counts only when nothing failed
    // earlier.
    if (sqlite3_close(copy) != SQLITE_OK && reason.empty()) reason = "cannot close the copy";
    // rename replaces the target in one step, and it fails when a directory holds the name
    // "eventlog.bak".
    if (reason.empty() && rename(temp.c_str(), target.c_str()) != 0) reason = std::strerror(errno);
    if (!reason.empty()) {
        logPrint(kLogError, "event log: fail to back up to %s: %s", target.c_str(), reason.c_str());
        // The temporary file is removed on every failure, so no partial copy stays in the folder.
        unlink(temp.c_str());
        return false;
    }
    // backupPath changes only on success.
    backupPath = target;
    return true;
}
