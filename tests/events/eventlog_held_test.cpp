// The service while another program holds a read transaction on its event database (an
// administrator in the sqlite3 shell), as real processes: no request waits for the database,
// and the events that could not be written meanwhile reach the log once it lets go.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "service_fixture.h"

namespace svctest {
namespace {

using Clock = std::chrono::steady_clock;

// The reader: a read transaction held for argv[2] seconds, then ended.
const char kReader[] = R"(
import sqlite3, sys, time
con = sqlite3.connect(sys.argv[1], isolation_level=None)
con.execute("BEGIN")
con.execute("SELECT COUNT(*) FROM events_v1").fetchall()
print("holding", flush=True)
time.sleep(float(sys.argv[2]))
con.execute("COMMIT")
print("released", flush=True)
)";

constexpr auto kAnswered = std::chrono::seconds(1);

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// How many events with `code` the log lists (at most the newest 100).
int eventsWithCode(int port, const std::string& cookie, int code) {
    HttpReply reply = httpPost(
        port, "/", R"({"id":1,"method":"GetEventLog","params":{"start":0,"length":100}})", cookie);
    const std::string needle = "\"code\":" + std::to_string(code) + ",";
    int n = 0;
    for (size_t at = reply.body.find(needle); at != std::string::npos;
         at = reply.body.find(needle, at + 1))
        ++n;
    return n;
}

bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(EventLogHeld, AReaderOfTheDatabaseStallsNoRequestAndCostsNoEvent) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const int port = service.port;

    TempDir readerDir;
    Process reader("/usr/bin/python3", {"-c", kReader, service.configDir() + "/eventlog.db", "10"},
                   readerDir.path());
    ASSERT_TRUE(waitFor([&] { return reader.out().find("holding") != std::string::npos; }, 30))
        << "the test needs /usr/bin/python3 with its sqlite3 module: " << reader.err();
    const auto held = Clock::now();

    // Twelve logins at once, each writing an event; then one more on its own.
    constexpr int kLogins = 12;
    std::vector<double> loginSeconds(kLogins + 1, 99);
    std::vector<std::thread> logins;
    logins.reserve(kLogins);
    for (int i = 0; i < kLogins; ++i) {
        logins.emplace_back([&, i] {
            const auto start = Clock::now();
            if (!loginCookie(port).empty()) loginSeconds[i] = seconds(Clock::now() - start);
        });
    }
    // Meanwhile, and until the reader lets go, GetServerInfo and the log's count every 200 ms.
    std::string cookie;
    int infoCalls = 0;
    double slowestInfo = 0, slowestCount = 0;
    bool lateLoginDone = false;
    while (reader.out().find("released") == std::string::npos &&
           Clock::now() - held < std::chrono::seconds(15)) {
        auto start = Clock::now();
        HttpReply info = httpPost(port, "/", R"({"id":2,"method":"GetServerInfo"})");
        slowestInfo = std::max(slowestInfo, seconds(Clock::now() - start));
        EXPECT_NE(info.body.find("\"result\""), std::string::npos) << info.body;
        ++infoCalls;
        if (!lateLoginDone && Clock::now() - held > std::chrono::seconds(3)) {
            lateLoginDone = true;
            start = Clock::now();
            cookie = loginCookie(port);
            if (!cookie.empty()) loginSeconds[kLogins] = seconds(Clock::now() - start);
            start = Clock::now();
            HttpReply count =
                httpPost(port, "/", R"({"id":3,"method":"GetEventLogCount"})", cookie);
            slowestCount = seconds(Clock::now() - start);
            EXPECT_NE(count.body.find("\"result\":"), std::string::npos) << count.body;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (auto& t : logins) t.join();
    const double heldFor = seconds(Clock::now() - held);

    EXPECT_GE(heldFor, 8.0) << "the reader held the database through the calls";
    EXPECT_GE(infoCalls, 20);
    EXPECT_LT(slowestInfo, seconds(kAnswered));
    EXPECT_LT(slowestCount, seconds(kAnswered));
    for (int i = 0; i <= kLogins; ++i) EXPECT_LT(loginSeconds[i], seconds(kAnswered)) << i;

    int status = 0;
    ASSERT_TRUE(reader.wait(10, status));
    // The poller's next round writes what waited: every login's event, none lost.
    EXPECT_TRUE(waitFor([&] { return eventsWithCode(port, cookie, 101) == kLogins + 1; }, 10))
        << eventsWithCode(port, cookie, 101) << " login events";
    EXPECT_TRUE(service.stop());
    EXPECT_EQ(service.log().find("lost"), std::string::npos) << service.log();
}

}  // namespace
}  // namespace svctest
