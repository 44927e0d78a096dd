/*
 * LoginThrottle is driven with a FakeClock stepped by hand, so delays, budget shares and report
 * intervals are checked to the millisecond. Most tests use the fixture's throttle at default
 * settings; others build one with a smaller table or a fresh budget. lockLeft can measure a lock
 * without side effects because Locked changes nothing.
 */
#include "login_throttle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_clock.h"
#include "session_table.h"

namespace {

class Throttle : public testing::Test {
protected:
    FakeClock clock{1'000'000};
    LoginThrottle throttle{clock};

    void fail(const std::string& address, int times) {
        for (int i = 0; i < times; ++i) throttle.Failed(address);
    }
    // How long the address stays locked from now, found by stepping the clock in milliseconds.
    uint64_t lockLeft(const std::string& address) {
        const uint64_t start = clock.MonotonicMs();
        while (throttle.Locked(address)) clock.AdvanceMs(1);
        const uint64_t left = clock.MonotonicMs() - start;
        // Putting the clock back leaves the test where it was; an address that is not locked gives
        // 0.
        clock.SetMs(start);
        return left;
    }
};

TEST_F(Throttle, LocksAfterFiveFailuresAndDoublesToTheLongestDelay) {
    for (int i = 0; i < 4; ++i) {
        throttle.Failed("192.0.2.7");
        EXPECT_FALSE(throttle.Locked("192.0.2.7")) << "failure " << i + 1;
    }
    // Each row: the failure count reached, then the lock it sets, starting at the clock's now.
    const std::vector<std::pair<int, uint64_t>> rows = {
        {5, 1000},   {6, 2000},    {7, 4000},    {8, 8000},    {9, 16000},   {10, 32000},
        {11, 64000}, {12, 128000}, {13, 256000}, {14, 300000}, {15, 300000}, {40, 300000},
    };
    int failures = 4;
    for (const auto& [count, delay] : rows) {
        SCOPED_TRACE(count);
        // Only the missing failures are added, so the row's count is the address's total and its
        // lock is measured from the last of them.
        fail("192.0.2.7", count - failures);
        failures = count;
        EXPECT_EQ(lockLeft("192.0.2.7"), delay);
        clock.AdvanceMs(delay);  // the lock has passed: the next one is checked again
        EXPECT_FALSE(throttle.Locked("192.0.2.7"));
    }
}

TEST_F(Throttle, RefusalsNeitherLengthenTheLockNorCountAsFailures) {
    fail("192.0.2.7", 5);
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(throttle.Locked("192.0.2.7"));
        throttle.Refused("192.0.2.7");
        clock.AdvanceMs(10);
    }
    // 50 refusals 10 ms apart use 500 ms of the 1000 ms lock, so 500 ms remain.
    EXPECT_EQ(lockLeft("192.0.2.7"), 500u);
    clock.AdvanceMs(500);
    throttle.Failed("192.0.2.7");
    EXPECT_EQ(lockLeft("192.0.2.7"), 2000u) << "the sixth failure, not the 56th";
}

TEST_F(Throttle, SuccessResetsOnlyItsOwnAddress) {
    fail("192.0.2.7", 5);
    fail("2001:db8::1", 5);
    // Keys match whole addresses: a neighbour and a longer address with the same prefix stay
    // unlocked.
    EXPECT_FALSE(throttle.Locked("192.0.2.8"));
    EXPECT_FALSE(throttle.Locked("192.0.2.70"));
    clock.AdvanceMs(1000);
    throttle.Succeeded("192.0.2.7");
    fail("192.0.2.7", 4);
    EXPECT_FALSE(throttle.Locked("192.0.2.7")) << "counting starts afresh";
    throttle.Failed("192.0.2.7");
    EXPECT_EQ(lockLeft("192.0.2.7"), 1000u);
    throttle.Failed("2001:db8::1");
    EXPECT_EQ(lockLeft("2001:db8::1"), 2000u) << "the other address kept its count";
}

TEST_F(Throttle, OnlyOneCheckAtATimeOnceAFailureCanLock) {
    fail("192.0.2.7", 3);
    EXPECT_TRUE(throttle.Admit("192.0.2.7"));
    // With three failures the next cannot lock, so Admit marks nothing and lets checks run side by
    // side.
    EXPECT_TRUE(throttle.Admit("192.0.2.7")) << "two free failures left: side by side is fine";
    throttle.Failed("192.0.2.7");
    // After the fourth failure the next may lock, so this Admit marks the address as checking.
    EXPECT_TRUE(throttle.Admit("192.0.2.7"));
    EXPECT_FALSE(throttle.Admit("192.0.2.7")) << "the check that may lock is still running";
    EXPECT_FALSE(throttle.Locked("192.0.2.7"));
    throttle.Failed("192.0.2.7");
    EXPECT_FALSE(throttle.Admit("192.0.2.7")) << "locked";
    clock.AdvanceMs(1000);
    // Once the lock passes the address still holds five failures, so again only one check at a
    // time is let through.
    EXPECT_TRUE(throttle.Admit("192.0.2.7"));
    EXPECT_FALSE(throttle.Admit("192.0.2.7"));
    throttle.Succeeded("192.0.2.7");
    EXPECT_TRUE(throttle.Admit("192.0.2.7"));
    EXPECT_TRUE(throttle.Admit("192.0.2.7")) << "a good login starts afresh";
    EXPECT_TRUE(throttle.Admit("192.0.2.8")) << "an address never seen";
}

TEST_F(Throttle, TableIsBoundedAndDropsTheLeastRecentlyUsed) {
    LoginThrottle small(clock, 3);
    for (const char* a : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        for (int i = 0; i < 5; ++i) small.Failed(a);
    }
    small.Refused("10.0.0.1");  // used again: now the newest
    small.Failed("10.0.0.4");
    EXPECT_EQ(small.Count(), 3u);
    EXPECT_TRUE(small.Locked("10.0.0.1"));
    EXPECT_FALSE(small.Locked("10.0.0.2")) << "the oldest was dropped";
    EXPECT_TRUE(small.Locked("10.0.0.3"));

    // Failed alone takes no budget, so this only tests the table: each address past 4096 evicts
    // the oldest, and 10.1.0 goes among the first.
    for (int i = 0; i < 10000; ++i) throttle.Failed("10.1." + std::to_string(i));
    EXPECT_EQ(throttle.Count(), LoginThrottle::kCapacity);
    EXPECT_FALSE(throttle.Locked("10.1.0"));
    // Succeeded on an address the table no longer holds finds nothing and returns zero.
    EXPECT_EQ(throttle.Succeeded("10.1.0"), 0u);
}

TEST_F(Throttle, ReportsAtMostOncePerSecondPerAddressWithTheFoldedCount) {
    struct Step {
        uint64_t advance;
        const char* address;
        bool refused;
        bool due;
        uint32_t folded;
    };
    // Counting from the first step, lines fall at 0, 1000 and 2000 ms: the four events from 100 to
    // 500 ms fold into the line at 1000, and the one at 1999 into the line at 2000, since a 999 ms
    // gap is under the interval and 1000 is not.
    const Step steps[] = {
        {0, "192.0.2.7", false, true, 0},     // the first is logged at once
        {100, "192.0.2.7", false, false, 0},  // folded
        {100, "192.0.2.8", false, true, 0},   // another address has its own pace
        {100, "192.0.2.7", false, false, 0},  // folded
        {100, "192.0.2.7", false, false, 0},  // folded
        {100, "192.0.2.7", true, false, 0},   // a refusal is folded the same way
        {500, "192.0.2.7", true, true, 4},    // a second after the last line
        {999, "192.0.2.7", true, false, 0},  {1, "192.0.2.7", true, true, 1},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE(i);
        clock.AdvanceMs(s.advance);
        LoginThrottle::Report r =
            s.refused ? throttle.Refused(s.address) : throttle.Failed(s.address);
        EXPECT_EQ(r.due, s.due);
        if (s.due) {
            EXPECT_EQ(r.folded, s.folded);
        }
    }
    clock.AdvanceMs(10);
    // Folded after the last line, so Succeeded returns it with the entry it erases.
    throttle.Refused("192.0.2.7");
    EXPECT_EQ(throttle.Succeeded("192.0.2.7"), 1u) << "the refusal never logged";
}

TEST_F(Throttle, ShorterFirstDelayScalesTheLongest) {
    throttle.SetFirstDelay(10);
    fail("192.0.2.7", 5);
    EXPECT_EQ(lockLeft("192.0.2.7"), 10u);
    clock.AdvanceMs(10);
    // 35 failures would ask for 10 × 2^30 ms, but the longest delay is 300 × 10 = 3000 ms.
    fail("192.0.2.7", 30);
    EXPECT_EQ(lockLeft("192.0.2.7"), 3000u);
}

TEST_F(Throttle, EveryLoopbackAddressIsOneClient) {
    fail("127.0.3.1", 2);
    fail("::1", 2);
    fail("127.255.0.9", 1);
    for (const char* a : {"127.0.0.1", "127.0.4.100", "::1"}) {
        EXPECT_TRUE(throttle.Locked(a)) << a;
    }
    EXPECT_FALSE(throttle.Locked("128.0.0.1"));
    EXPECT_FALSE(throttle.Locked("::2"));
    EXPECT_FALSE(throttle.Locked("2001:db8::127"));
}

// 5 wrong logins from each of 200 addresses, one guess every `intervalMs`, then the right
// password from an address that did not guess, tried every 100 ms.
TEST_F(Throttle, GuessingSpreadOverAddressesIsSlowedAndTheAdministratorGetsBackIn) {
    struct Row {
        const char* name;
        bool loopback;
        uint64_t intervalMs;
        int maxChecked;
        uint64_t maxWaitMs;  // from the last guess until the right password is checked
    };
    // Loopback guesses share one entry, so after five checks the lock decides: in a burst it is
    // still on when guessing ends, and at one guess a second each check let through after a lock
    // doubles it, up to the longest delay. Spread over addresses, the budget decides: 30 checks at
    // once, then one per share.
    const Row rows[] = {
        {"loopback, 1000 guesses in 0.2 s", true, 0, 5, LoginThrottle::kFirstDelayMs},
        {"loopback, one guess a second", true, 1000, 20, LoginThrottle::kLongestDelayMs},
        {"many addresses, 1000 guesses in 0.2 s", false, 0, 30, LoginThrottle::kServiceWindowMs},
        // The budget lets one check through every 2 s: half of these guesses.
        {"many addresses, one guess a second", false, 1000, 30 + 500,
         LoginThrottle::kServiceWindowMs},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        LoginThrottle t(clock);
        int checked = 0;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 200; ++i) {
                const std::string address =
                    r.loopback
                        ? "127.0." + std::to_string(3 + (i + 1) / 256) + "." +
                              std::to_string((i + 1) % 256)
                        : "198.51." + std::to_string(i / 100) + "." + std::to_string(i % 100);
                if (t.Admit(address)) {
                    ++checked;
                    t.Failed(address);
                } else {
                    t.Refused(address);
                }
                // With no interval, one millisecond passes every five guesses: 1000 guesses take
                // 200 ms.
                clock.AdvanceMs(r.intervalMs != 0 ? r.intervalMs : (i % 5 == 4 ? 1 : 0));
            }
        }
        EXPECT_LE(checked, r.maxChecked);
        EXPECT_GE(checked, 5);
        // In the loopback rows the administrator shares the guessers' key and waits out their
        // lock; otherwise its address was never guessed from, so only the budget can hold it back.
        const char* admin = r.loopback ? "127.0.0.1" : "192.0.2.200";
        const uint64_t lastGuess = clock.MonotonicMs();
        // The 24-hour cap ends the loop even if Admit never answers true, so the expectation below
        // fails instead of the test hanging.
        while (!t.Admit(admin) && clock.MonotonicMs() - lastGuess <= 24 * 3600 * 1000ull)
            clock.AdvanceMs(100);
        EXPECT_LE(clock.MonotonicMs() - lastGuess, r.maxWaitMs);
        t.Succeeded(admin);
        EXPECT_TRUE(t.Admit(admin)) << "a good login starts afresh";
        t.Succeeded(admin);
    }
}

TEST_F(Throttle, ServiceWideBudgetIsGivenBackByGoodLogins) {
    for (int i = 0; i < 100; ++i) {
        const std::string address = "198.51.100." + std::to_string(i);
        ASSERT_TRUE(throttle.Admit(address)) << "good logins never spend the budget";
        throttle.Succeeded(address);
    }
    for (int i = 0; i < 30; ++i) {
        const std::string address = "203.0.113." + std::to_string(i);
        ASSERT_TRUE(throttle.Admit(address)) << i;
        throttle.Failed(address);
    }
    EXPECT_FALSE(throttle.Admit("192.0.2.1")) << "30 failures spent it";
    // The good logins gave back each share they took, so the 30 failures spent a whole budget at
    // one instant; 2000 ms later exactly one share has returned.
    clock.AdvanceMs(LoginThrottle::kServiceWindowMs / LoginThrottle::kServiceFailures);
    EXPECT_TRUE(throttle.Admit("192.0.2.1")) << "one share back after 2 s";
    EXPECT_FALSE(throttle.Admit("192.0.2.2")) << "and taken by that check";
}

TEST(SessionTableThrottle, SharesTheSessionClock) {
    FakeClock clock(5000);
    SessionTable sessions(clock);
    // The throttle SessionTable hands out reads the clock the table was built with, so advancing
    // that clock ends the lock.
    for (int i = 0; i < 5; ++i) sessions.Throttle().Failed("192.0.2.7");
    EXPECT_TRUE(sessions.Throttle().Locked("192.0.2.7"));
    clock.AdvanceMs(LoginThrottle::kFirstDelayMs);
    EXPECT_FALSE(sessions.Throttle().Locked("192.0.2.7"));
}

}  // namespace
