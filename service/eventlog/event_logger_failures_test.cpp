// What the event log says when its file is damaged or a statement fails: the reason reaches the
// caller or the service log, and a damaged file is left as it was.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "event_logger.h"
#include "log.h"
#include "pending_events.h"
#include "raw_db.h"

namespace fs = std::filesystem;

namespace {

// The whole file as bytes, for comparing a database file before and after a refused Open.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Replaces the file's contents; an empty string leaves an empty file.
void writeAll(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A folder of the test's own with the service log written into it.
class EventLogFailures : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, giving each test a fresh folder that TearDown
        // removes.
        std::string pattern = (fs::temp_directory_path() / "eventfail.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        db = dir / "eventlog.db";
        // The service log goes into the test's folder, so logLines can read what the logger
        // reported.
        ASSERT_EQ(logOpen((dir / "service.log").c_str()), 0);
    }
    void TearDown() override {
        // The logger closes before the service log, so the losses it reports while closing are
        // still written.
        logger.Close();
        logClose();
        fs::remove_all(dir);
    }
    // The service log's lines that contain `text`.
    std::vector<std::string> logLines(const std::string& text) {
        std::vector<std::string> out;
        std::istringstream lines(readAll(dir / "service.log"));
        for (std::string line; std::getline(lines, line);) {
            if (line.find(text) != std::string::npos) out.push_back(line);
        }
        return out;
    }
    // Names in the folder other than the service log, used to check that no journal or temporary
    // copy stays behind.
    std::vector<std::string> folder() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            if (e.path().filename() != "service.log") names.push_back(e.path().filename());
        }
        return names;
    }

    fs::path dir, db;
    EventLogger logger;
};

using SteadyClock = std::chrono::steady_clock;

// A caller of the log is never held long, whatever holds the file: far below the five seconds a
// writer used to wait, with room for a slow build.
constexpr auto kAnswerBound = std::chrono::seconds(1);

std::string randomBytes(size_t n) {
    // A fixed seed gives the same bytes on every run, so a failure reproduces.
    std::mt19937 gen(7);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(gen());
    return out;
}

TEST_F(EventLogFailures, OpenRefusesADamagedFileNamingItAndLeavesItAsItWas) {
    struct Row {
        const char* name;
        const char* schema;  // null: the file is random bytes
        const char* reason;
    };
    // Each row is a file Open must refuse, together with the reason it must give; the column cases
    // exercise both the order check and the count check of foreignColumns.
    const Row rows[] = {
        {"random bytes", nullptr, "file is not a database"},
        {"another table of that name", "CREATE TABLE events_v1 (id integer, note text)",
         "table events_v1 has the columns (id, note), not the event log's six"},
        {"the columns in another order",
         "CREATE TABLE events_v1 (ev_time, ev_type, ev_mailsent, ev_devname, ev_code, ev_data)",
         "table events_v1 has the columns (ev_time, ev_type, ev_mailsent, ev_devname, "
         "ev_code, ev_data)"},
        {"a seventh column",
         "CREATE TABLE events_v1 (ev_time datetime,ev_mailsent int,ev_type int,"
         "ev_devname text,ev_code int,ev_data text, extra)",
         "table events_v1 has the columns (ev_time, ev_mailsent, ev_type, ev_devname, ev_code, "
         "ev_data, extra)"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(db);
        if (r.schema == nullptr) {
            // 64 KiB of random bytes carries no SQLite header, so SQLite refuses the file as not a
            // database.
            writeAll(db, randomBytes(64 * 1024));
        } else {
            writeAll(db, "");  // an empty file is an empty database
            RawDb raw(db.string());
            ASSERT_EQ(raw.Exec(r.schema), SQLITE_OK);
            // A stored row gives the table data that the refused Open must leave untouched.
            ASSERT_EQ(raw.Exec("INSERT INTO events_v1 DEFAULT VALUES"), SQLITE_OK);
        }
        const std::string before = readAll(db);
        std::string error;
        EXPECT_FALSE(logger.Open(db.string(), error));
        EXPECT_FALSE(logger.IsOpen());
        // rfind from position 0 checks that the error starts with the path followed by ": ".
        EXPECT_EQ(error.rfind(db.string() + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
        EXPECT_EQ(readAll(db), before) << "byte for byte";
        // Only the database remains, so the refused Open left no rollback journal.
        EXPECT_EQ(folder(), std::vector<std::string>{"eventlog.db"}) << "no journal left behind";
    }
    std::string error;
    // SQLITE_OPEN_CREATE creates a file but not its folder, so a path through a missing folder
    // fails with SQLite's own message.
    EXPECT_FALSE(logger.Open((dir / "missing" / "eventlog.db").string(), error));
    EXPECT_NE(error.find("missing/eventlog.db: unable to open database file"), std::string::npos)
        << error;
}

TEST_F(EventLogFailures, FailedAddsAreLoggedOnceNotOncePerEvent) {
    ASSERT_TRUE(logger.Open(db.string()));
    {
        RawDb raw(db.string());
        // The trigger aborts every insert, which is a refusal for a reason other than a lock, so
        // each Add loses its event at once instead of keeping it waiting.
        ASSERT_EQ(raw.Exec("CREATE TRIGGER full BEFORE INSERT ON events_v1 BEGIN "
                           "SELECT RAISE(ABORT, 'no room for the event'); END"),
                  SQLITE_OK);
    }
    // Twenty-five losses fall within the same minute: the first is logged with a count of 1, and
    // the other 24 are folded into the next report.
    for (int i = 0; i < 25; ++i) EXPECT_FALSE(logger.Add(EventLogEntry(1, 101, "admin", "")));
    EXPECT_EQ(logger.Count(), 0);
    const auto lines = logLines("fail to add event");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("<11>"), std::string::npos) << "error level: " << lines[0];
    EXPECT_NE(lines[0].find("fail to add event: no room for the event (events lost since the "
                            "last such line: 1)"),
              std::string::npos)
        << lines[0];
    logger.Close();
    // Close reports the folded 24 at once, without waiting for the minute to pass.
    EXPECT_EQ(logLines("events lost since the last such line: 24").size(), 1u)
        << "the folded losses are told when the log closes";
}

TEST_F(EventLogFailures, EveryFailedReadIsLoggedWithItsReason) {
    ASSERT_TRUE(logger.Open(db.string()));
    logger.Close();
    {
        RawDb raw(db.string());
        // 2000 rows of about 200 bytes each spread the table over many pages, so the overwritten
        // block belongs to the table's data and not to the schema.
        ASSERT_EQ(raw.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                           "WHERE i < 2000) INSERT INTO events_v1 SELECT i, 0, 1, 'disk ' || i, "
                           "1, printf('%.200c', 'x') FROM n"),
                  SQLITE_OK);
    }
    // A page in the middle of the table overwritten; the schema on page 1 stays readable.
    std::string bytes = readAll(db);
    ASSERT_GT(bytes.size(), 64u * 4096);
    // Offset 40 * 4096 is the 41st block of 4096 bytes; filling it with one repeated byte breaks
    // the table there.
    bytes.replace(40 * 4096, 4096, std::string(4096, '\xA5'));
    writeAll(db, bytes);

    ASSERT_TRUE(logger.Open(db.string())) << "only the table's pages are damaged";
    // Count is asked twice and both failures are logged: failed reads are not thinned out the way
    // failed Adds are.
    EXPECT_EQ(logger.Count(), -1);
    EXPECT_EQ(logger.Count(), -1);
    EXPECT_EQ(logLines("event log: fail to count events: database disk image is malformed").size(),
              2u);
    // A length of 100000 reaches the damaged block; with no callback, only the return value is
    // checked.
    EXPECT_EQ(logger.Get(0, 100000, nullptr), -1);
    EXPECT_EQ(logLines("event log: fail to read events: database disk image is malformed").size(),
              1u);
    EXPECT_EQ(logLines("fail to").size(), 3u) << "nothing else was logged";
}

TEST_F(EventLogFailures, FailedBackupIsLoggedWithItsReasonAndLeavesNoPart) {
    ASSERT_TRUE(logger.Open(db.string()));
    // One stored event gives the backup something to copy.
    ASSERT_TRUE(logger.Add(EventLogEntry(1, 1, "", "")));
    // A folder holding a file, under the backup's name, makes the final rename fail with "Is a
    // directory" after the copy itself succeeded.
    fs::create_directory(dir / "eventlog.bak");
    writeAll(dir / "eventlog.bak" / "keep", "x");
    std::string path = "unchanged";
    EXPECT_FALSE(logger.Backup(path));
    // Backup leaves the path untouched on failure.
    EXPECT_EQ(path, "unchanged");
    const auto lines = logLines("event log: fail to back up to " + (dir / "eventlog.bak").string());
    ASSERT_EQ(lines.size(), 1u) << readAll(dir / "service.log");
    EXPECT_NE(lines[0].find(": Is a directory"), std::string::npos) << lines[0];
    auto names = folder();
    std::sort(names.begin(), names.end());
    // Only the database and the blocking folder remain, so the temporary copy was unlinked.
    EXPECT_EQ(names, (std::vector<std::string>{"eventlog.bak", "eventlog.db"}));
}

TEST_F(EventLogFailures, AFileHeldElsewhereHoldsNoCallerAndLosesNoEvent) {
    ASSERT_TRUE(logger.Open(db.string()));
    ASSERT_TRUE(logger.Add(EventLogEntry(1, 1, "before", "")));
    struct Row {
        const char* name;
        const char* begin;  // what the other connection holds
        bool readable;      // whether the log can still be read meanwhile
    };
    // Each row blocks the logger's inserts: a read transaction keeps a shared lock and BEGIN
    // IMMEDIATE a reserved one, and both still let readers through, while BEGIN EXCLUSIVE shuts
    // readers out too.
    const Row rows[] = {
        {"a read transaction", "BEGIN; SELECT COUNT(*) FROM events_v1", true},
        {"a write transaction", "BEGIN IMMEDIATE", true},
        {"an exclusive lock", "BEGIN EXCLUSIVE", false},
    };
    // Starts with the one event added before the loop; each row adds two more once the other
    // connection commits.
    int stored = 1;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        RawDb other(db.string());
        ASSERT_EQ(other.Exec(r.begin), SQLITE_OK);
        for (int i = 0; i < 2; ++i) {
            const auto start = SteadyClock::now();
            // Add returns true quickly because a blocked event waits in memory instead of holding
            // the caller.
            EXPECT_TRUE(logger.Add(EventLogEntry(1, 101, "admin", r.name)));
            EXPECT_LT(SteadyClock::now() - start, kAnswerBound);
        }
        auto start = SteadyClock::now();
        // The two new events are still waiting in memory, so the readable rows see the earlier
        // total; under the exclusive lock nothing can be read.
        EXPECT_EQ(logger.Count(), r.readable ? stored : -1);
        EXPECT_EQ(logger.Get(0, 100, nullptr), r.readable ? stored : -1);
        // Clear needs a write lock, which every row withholds, so it fails and is logged in all
        // three rows.
        EXPECT_FALSE(logger.Clear());
        logger.Flush();
        // Each of the four calls is bounded by its own wait, so together they get four times the
        // bound.
        EXPECT_LT(SteadyClock::now() - start, 4 * kAnswerBound) << "four calls";

        ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
        // Once the other connection commits, Flush writes the two waiting events.
        logger.Flush();
        stored += 2;
        EXPECT_EQ(logger.Count(), stored) << "both waited and went in";
    }
    // Clear failed in every row, while count and read failed only under the exclusive lock.
    EXPECT_EQ(logLines("event log: fail to clear events: database is locked").size(), 3u);
    EXPECT_EQ(logLines("event log: fail to count events: database is locked").size(), 1u);
    EXPECT_EQ(logLines("event log: fail to read events: database is locked").size(), 1u);
    // No event was lost: every blocked one went in after the commit.
    EXPECT_EQ(logLines("lost").size(), 0u) << readAll(dir / "service.log");
}

TEST_F(EventLogFailures, OnlyEventsBeyondTheWaitingRoomAreLost) {
    ASSERT_TRUE(logger.Open(db.string()));
    RawDb reader(db.string());
    // The open read transaction keeps its shared lock, so the logger can read but not write, and
    // every Add waits in memory.
    ASSERT_EQ(reader.Exec("BEGIN; SELECT COUNT(*) FROM events_v1"), SQLITE_OK);
    for (size_t i = 0; i < PendingEvents::kCapacity; ++i)
        ASSERT_TRUE(logger.Add(EventLogEntry(1, 1, "disk " + std::to_string(i), ""))) << i;
    // With kCapacity events already waiting, these five are refused and lost; only the first
    // produces a line.
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(logger.Add(EventLogEntry(1, 2, "", "")));
    const auto lines = logLines("fail to add event");
    ASSERT_EQ(lines.size(), 1u) << readAll(dir / "service.log");
    EXPECT_NE(lines[0].find("event log: fail to add event: the database is held elsewhere and 256 "
                            "events already wait for it (events lost since the last such line: "
                            "1)"),
              std::string::npos)
        << lines[0];

    ASSERT_EQ(reader.Exec("COMMIT"), SQLITE_OK);
    logger.Flush();
    // One Flush writes all kCapacity waiting events.
    EXPECT_EQ(logger.Count(), static_cast<int>(PendingEvents::kCapacity));
    RawDb check(db.string());
    // MIN is 1 only if every row's device name matches its rowid minus one, that is, only if the
    // events went in in the order they were added.
    EXPECT_EQ(check.Rows("SELECT MIN(ev_devname = 'disk ' || (rowid - 1)) FROM events_v1"),
              std::vector<std::string>{"1"})
        << "in the order they happened";
    logger.Close();
    // The four losses folded after the first line are reported when the log closes.
    EXPECT_EQ(logLines("event log: events lost since the last such line: 4").size(), 1u);
}

TEST_F(EventLogFailures, AWaitingEventTheDatabaseRefusesIsLostAloneAndTold) {
    ASSERT_TRUE(logger.Open(db.string()));
    RawDb other(db.string());
    // The trigger refuses only the event named 'refused', so the other two must still be written
    // around it.
    ASSERT_EQ(other.Exec("CREATE TRIGGER picky BEFORE INSERT ON events_v1 "
                         "WHEN NEW.ev_devname = 'refused' BEGIN "
                         "SELECT RAISE(ABORT, 'not this one'); END"),
              SQLITE_OK);
    // The read transaction makes all three Adds wait in memory.
    ASSERT_EQ(other.Exec("BEGIN; SELECT COUNT(*) FROM events_v1"), SQLITE_OK);
    for (const char* name : {"first", "refused", "last"})
        EXPECT_TRUE(logger.Add(EventLogEntry(1, 1, name, ""))) << "kept for now";
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // Flush writes "first", loses "refused" alone with the trigger's message, then goes on with
    // "last".
    logger.Flush();
    EXPECT_EQ(other.Rows("SELECT ev_devname FROM events_v1 ORDER BY rowid"),
              (std::vector<std::string>{"first", "last"}));
    const auto lines = logLines("fail to add event");
    ASSERT_EQ(lines.size(), 1u) << readAll(dir / "service.log");
    EXPECT_NE(lines[0].find("fail to add event: not this one (events lost since the last such "
                            "line: 1)"),
              std::string::npos)
        << lines[0];
}

TEST_F(EventLogFailures, EventsStillWaitingWhenTheLogClosesAreCountedLost) {
    ASSERT_TRUE(logger.Open(db.string()));
    RawDb other(db.string());
    // An exclusive lock blocks both reads and writes, so the events stay in memory until the
    // close.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(logger.Add(EventLogEntry(1, 1, "", "")));
    logger.Close();  // a last try, then they count
    EXPECT_EQ(logLines("event log: events lost since the last such line: 3").size(), 1u)
        << readAll(dir / "service.log");
    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // Nothing reached the file, so the three were lost rather than written late.
    EXPECT_EQ(other.Rows("SELECT COUNT(*) FROM events_v1"), std::vector<std::string>{"0"});
}

}  // namespace
