/*
 * Tests the session table against a fake clock: the id format, validity up to exactly the time-out
 * with refresh on use, least-recently-used eviction at ten sessions, including key order on a tie,
 * removal, and the size limit under concurrent logins.
 */
#include "session_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"

namespace {

TEST(SessionTable, IdsAreThirtyTwoLowerCaseHexDigitsAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = newUuidHex();
        ASSERT_EQ(id.size(), 32u) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(SessionTable, ValidForExactlyTheTimeOutAfterLastUse) {
    FakeClock clock(1000000);
    SessionTable table(clock);
    std::string sid = table.Create();

    clock.AdvanceMs(1200 * 1000);
    EXPECT_TRUE(table.Check(sid)) << "exactly 1200 s idle is still valid";

    // The check refreshed it: another full time-out from now is valid too.
    clock.AdvanceMs(1200 * 1000);
    EXPECT_TRUE(table.Check(sid));

    clock.AdvanceMs(1200 * 1000 + 1);
    EXPECT_FALSE(table.Check(sid)) << "1 ms past the time-out";
    EXPECT_EQ(table.Count(), 0u) << "the expired session is erased";
    // Moving the clock back cannot revive the session, because it was already erased.
    clock.SetMs(clock.MonotonicMs() - 5000);  // even if time seemed to be back in range
    EXPECT_FALSE(table.Check(sid));
}

TEST(SessionTable, EleventhLoginEvictsTheLeastRecentlyUsed) {
    FakeClock clock(1000000);
    SessionTable table(clock);
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(table.Create());
        clock.AdvanceMs(10);
    }
    // Using the oldest makes the second-oldest the least recently used.
    ASSERT_TRUE(table.Check(ids[0]));
    clock.AdvanceMs(10);
    // The ids were created at 1,000,000 + 10·i ms and ids[0] was refreshed at 1,000,100, so
    // ids[1], last used at 1,000,010, is evicted.
    std::string newest = table.Create();
    EXPECT_EQ(table.Count(), 10u);
    EXPECT_TRUE(table.Check(newest));
    EXPECT_FALSE(table.Check(ids[1])) << "the least recently used went";
    for (int i : {0, 2, 3, 9}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(table.Check(ids[static_cast<size_t>(i)]));
    }
}

TEST(SessionTable, TieOnLastUseEvictsTheFirstInKeyOrder) {
    FakeClock clock(1000000);
    SessionTable table(clock);
    std::vector<std::string> ids;
    ids.reserve(10);
    for (int i = 0; i < 10; ++i) ids.push_back(table.Create());  // all at the same time
    // All last-use times are equal, and Create replaces its candidate only on a strictly older
    // time, so the map's first key, the smallest string, goes.
    std::string first = *std::min_element(ids.begin(), ids.end());
    table.Create();
    EXPECT_FALSE(table.Check(first));
    EXPECT_EQ(table.Count(), 10u);
}

TEST(SessionTable, RemoveReportsWhetherTheSessionExisted) {
    SessionTable table;
    std::string sid = table.Create();
    EXPECT_TRUE(table.Remove(sid));
    EXPECT_FALSE(table.Remove(sid));
    EXPECT_FALSE(table.Check(sid));
    EXPECT_FALSE(table.Check(""));
}

// Eight threads each create 200 sessions and remove every third one; the count is sampled on every
// pass, so the limit must hold at every step.
TEST(SessionTable, ConcurrentLoginsNeverExceedTheLimit) {
    SessionTable table;
    std::vector<std::thread> threads;
    threads.reserve(8);
    std::atomic<int> valid{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                std::string sid = table.Create();
                // Another thread's Create may already have evicted this id, so only a nonzero
                // total of valid checks is required.
                if (table.Check(sid)) ++valid;
                EXPECT_LE(table.Count(), SessionTable::kMaxSessions);
                if (i % 3 == 0) table.Remove(sid);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_LE(table.Count(), SessionTable::kMaxSessions);
    EXPECT_GT(valid.load(), 0);
}

}  // namespace
