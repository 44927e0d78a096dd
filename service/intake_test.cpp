/*
 * Tests of Intake over real loopback TCP sockets. Each test accepts server ends through a
 * Loopback, gives them to Intake::Add, and pumps Poll. It then checks the queues (HasReady,
 * reading, writing, held) and the bytes the client reads back. A worker is played by moving a
 * connection out with NextReady and TakeReady, setting its reply and calling Finished, sometimes
 * from another thread. Refusals are short marker strings such as "R400", so the bytes read back
 * show which refusal was sent. Most tests run on the real clock and real timing; one keeps
 * deadlines on a FakeClock.
 */
#include "intake.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fake_clock.h"
#include "http_status.h"
#include "real_clock.h"

namespace {

using Clock = Intake::Clock;
using namespace std::chrono_literals;

// A loopback listener; each Connect gives a client socket and the server side the intake takes.
class Loopback {
public:
    // The port is left zero so the kernel picks a free one; getsockname then reads the chosen port
    // back into m_addr, which Connect dials.
    Loopback() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        listen(m_listener, 64);
        socklen_t len = sizeof m_addr;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&m_addr), &len);
    }
    // Only client ends are closed here; each test hands its server ends to the intake through Add.
    ~Loopback() {
        for (int fd : m_clients) close(fd);
        close(m_listener);
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;
    // The client socket; the accepted one (non-blocking, as the intake's own accepts) in `server`.
    int Connect(int& server, int receiveBuffer = 0) {
        int client = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr), 0);
        // accept4 can return -1; the test that checks it asserts server >= 0.
        server = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK);
        m_clients.push_back(client);
        return client;
    }

private:
    int m_listener = -1;
    sockaddr_in m_addr{};
    std::vector<int> m_clients;
};

// Every status in http::kIntakeStatuses must be present, or the constructor throws
// std::out_of_range. The distinct strings let readAll show which refusal went out.
Intake::Refusals testRefusals() {
    Intake::Refusals r;
    for (int status : {400, 405, 413, 414, 501, 505})
        r.byStatus[status] = "R" + std::to_string(status);
    r.unauthorized = "R-unauthorized";
    r.parseError = "R-parse";
    return r;
}

// Lowers the limits that the header-check cases rely on. Content-Length 100001 is above maxBody.
// Content-Length 5000 is above bodyWithoutSession, so it is read only with a live session.
Intake::Limits smallLimits() {
    Intake::Limits limits;
    limits.requestTime = 10s;
    limits.maxBody = 100000;
    limits.bodyWithoutSession = 1000;
    return limits;
}

// Room for two bodies of 1200 bytes but not for a third, taken without a session.
Intake::Limits threeKilobyteBudget() {
    Intake::Limits limits = smallLimits();
    limits.memory = 3000;
    limits.bodyWithoutSession = 100000;
    return limits;
}

// Lets the intake deal with what arrived, for `time`.
void pump(Intake& intake, std::chrono::milliseconds time = 30ms) {
    const auto until = Clock::now() + time;
    do {
        intake.Poll(5);
    } while (Clock::now() < until);
}

// What the server sends until it closes (2 s at most); "<reset>" appended for a reset.
std::string readAll(int client) {
    timeval wait{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == ECONNRESET) got += "<reset>";
        // "<open>" marks a connection the server kept open without sending, so an expected "" (a
        // close) fails visibly instead of passing.
        if (n < 0 && errno == EAGAIN) got += "<open>";
        return got;
    }
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. The
// client socket blocks, so one call queues the whole text. A failed ASSERT returns from this
// helper only, not from the test.
void sendText(int fd, const std::string& text) {
    ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
}

// Only "live" passes the session check, so a cookie with any other sid, such as "old", counts as
// stale.
bool liveSid(std::string_view sid) {
    return sid == "live";
}

// Removes each required status in turn, so a missing refusal is found at construction, not when it
// is first needed.
TEST(Intake, DoesNotStartWithoutEveryReplyItSendsItself) {
    for (int status : http::kIntakeStatuses) {
        SCOPED_TRACE(status);
        Intake::Refusals refusals = testRefusals();
        refusals.byStatus.erase(status);
        EXPECT_THROW(Intake(smallLimits(), refusals, liveSid, realClock()), std::out_of_range);
    }
    EXPECT_NO_THROW(Intake(smallLimits(), testRefusals(), liveSid, realClock()));
}

TEST(Intake, HandsOnOnlyWholeRequestsAndRefusesBadOnes) {
    // kReady: handed on with `expect` as its text. kReading: still arriving. kClosed: dropped with
    // nothing sent. kAnswered: refused with the marker in `expect`.
    enum Outcome { kReady, kReading, kClosed, kAnswered };
    struct Case {
        const char* name;
        std::string sent;
        bool clientCloses;
        Outcome outcome;
        std::string expect;  // the request handed on, or the answer
    };
    const std::string post = "POST / HTTP/1.1\r\nContent-Length: 7\r\n\r\n";
    const std::string big = "POST / HTTP/1.1\r\nContent-Length: 5000\r\n";
    const std::string bigUpload = "POST /fwupdate/0/1 HTTP/1.1\r\nContent-Length: 5000\r\n";
    const std::string get = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    // Example: "head and part of its body" declares 7 bytes but sends "{}", so 5 are still to come
    // and the connection keeps reading. Once the client shuts its side, the short body gets R400.
    // A 5000-byte call without a session gets R-parse, but an upload path gets R-unauthorized.
    // Above maxBody, an anonymous upload still gets R-unauthorized, while the same upload with a
    // live session gets R413. An absolute-form target is rewritten to its path and query.
    const Case cases[] = {
        {"whole head", get, false, kReady, get},
        {"head and all of its body", post + "{\"a\":1}", false, kReady, post + "{\"a\":1}"},
        {"head and part of its body", post + "{}", false, kReading, ""},
        {"head, then the body stops short", post + "{}", true, kAnswered, "R400"},
        {"nothing yet", "", false, kReading, ""},
        {"half a head", "GET / HTTP/1.1\r\nHo", false, kReading, ""},
        {"half a head, then gone", "GET / HTTP/1.1\r\nHo", true, kClosed, ""},
        {"gone without a byte", "", true, kClosed, ""},
        {"a request line too long", "GET /" + std::string(Intake::kHeadBytes, 'a'), false,
         kAnswered, "R414"},
        {"a head too long", "GET / HTTP/1.1\r\n" + std::string(Intake::kHeadBytes, 'a'), false,
         kAnswered, "R400"},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\nab",
         false, kAnswered, "R400"},
        {"chunked", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n", false,
         kAnswered, "R501"},
        {"HTTP/0.9, answered without waiting", "GET /\r\n", false, kAnswered, "R400"},
        {"refused, the client already gone", "GET /\r\n", true, kAnswered, "R400"},
        {"another version", "GET / HTTP/3.0\r\n\r\n", false, kAnswered, "R505"},
        {"a length above the bound", "POST / HTTP/1.1\r\nContent-Length: 100001\r\n\r\n", false,
         kAnswered, "R413"},
        {"a large call without a session", big + "\r\n", false, kAnswered, "R-parse"},
        {"a large call with a stale session", big + "Cookie: sid=old\r\n\r\n", false, kAnswered,
         "R-parse"},
        {"a large upload without a session", bigUpload + "\r\n", false, kAnswered,
         "R-unauthorized"},
        {"a large call with a live session", big + "Cookie: sid=live\r\n\r\n", false, kReading, ""},
        {"an upload above the bound without a session",
         "POST /fwupdate/0/1 HTTP/1.1\r\nContent-Length: 100001\r\n\r\n", false, kAnswered,
         "R-unauthorized"},
        {"an upload above the bound with a live session",
         "POST /fwupdate/0/1 HTTP/1.1\r\nContent-Length: 100001\r\nCookie: sid=live\r\n\r\n", false,
         kAnswered, "R413"},
        {"an absolute-form target", "GET http://host:8/a.js?v=1 HTTP/1.1\r\n\r\n", false, kReady,
         "GET /a.js?v=1 HTTP/1.1\r\n\r\n"},
        {"an absolute-form root", "GET http://host HTTP/1.1\r\n\r\n", false, kReady,
         "GET / HTTP/1.1\r\n\r\n"},
    };
    // Each case gets its own listener and intake, so no state carries from one case to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback net;
        Intake intake(smallLimits(), testRefusals(), liveSid, realClock());
        int server = -1;
        int client = net.Connect(server);
        ASSERT_GE(server, 0);
        if (!c.sent.empty()) sendText(client, c.sent);
        if (c.clientCloses) shutdown(client, SHUT_WR);
        // The pause lets the sent bytes and any FIN reach the server socket before Add, whose
        // first read then sees them.
        std::this_thread::sleep_for(10ms);
        intake.Add(server, Clock::now());
        pump(intake);
        switch (c.outcome) {
            case kReady: {
                ASSERT_TRUE(intake.HasReady());
                const HttpConnection& q = *intake.NextReady();
                EXPECT_EQ(q.socket, server);
                EXPECT_EQ(q.request, c.expect);
                // requestBytes and held both count the request as handed on, after any rewrite of
                // an absolute-form target.
                EXPECT_EQ(q.requestBytes, c.expect.size());
                EXPECT_EQ(intake.reading(), 0u);
                EXPECT_EQ(intake.held(), c.expect.size());
                break;
            }
            case kReading:
                EXPECT_FALSE(intake.HasReady());
                EXPECT_EQ(intake.reading(), 1u);
                break;
            case kClosed:
                EXPECT_FALSE(intake.HasReady());
                EXPECT_EQ(intake.reading(), 0u);
                EXPECT_EQ(readAll(client), "");
                break;
            case kAnswered:
                EXPECT_FALSE(intake.HasReady());
                EXPECT_EQ(intake.reading(), 0u);
                // A refused connection lingers until the client is done. Shutting the client's
                // side lets it close, so readAll gets the refusal and then an orderly end, not a 2
                // s timeout.
                shutdown(client, SHUT_WR);
                pump(intake);
                EXPECT_EQ(readAll(client), c.expect);
                EXPECT_EQ(intake.held(), 0u);
                break;
        }
    }
}

// The head and body arrive one byte per pump. The request must not be ready at any earlier byte,
// including once the head has ended but the 2-byte body has not.
TEST(Intake, AHeadSentByteByByteIsHandedOnWhenItEnds) {
    Loopback net;
    Intake intake(smallLimits(), testRefusals(), liveSid, realClock());
    int server = -1;
    int client = net.Connect(server);
    intake.Add(server, Clock::now());
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}";
    for (size_t i = 0; i < head.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(intake.HasReady());
        sendText(client, head.substr(i, 1));
        pump(intake, 3ms);
    }
    ASSERT_TRUE(intake.HasReady());
    EXPECT_EQ(intake.NextReady()->request, head);
}

// requestTime is 300 ms. After 100 ms the idle and the partial-body connections are still reading,
// and the whole GET is ready. After 500 ms in all, both reading connections are gone. Only the one
// whose head arrived gets an answer.
TEST(Intake, TheDeadlineEndsRequestsStillArriving) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.requestTime = 300ms;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    int idleServer = -1, bodyServer = -1, readyServer = -1;
    int idle = net.Connect(idleServer);
    int body = net.Connect(bodyServer);
    int ready = net.Connect(readyServer);
    intake.Add(idleServer, Clock::now());
    intake.Add(bodyServer, Clock::now());
    intake.Add(readyServer, Clock::now());
    sendText(body, "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n{");
    sendText(ready, "GET / HTTP/1.1\r\n\r\n");
    pump(intake, 100ms);
    EXPECT_EQ(intake.reading(), 2u);
    ASSERT_TRUE(intake.HasReady());
    pump(intake, 400ms);
    EXPECT_EQ(intake.reading(), 0u);
    EXPECT_EQ(readAll(idle), "");
    // A head that arrived is told its body did not.
    shutdown(body, SHUT_WR);
    pump(intake);
    EXPECT_EQ(readAll(body), "R400");
    // A whole request is the workers' now; no deadline of the intake's ends it.
    ASSERT_TRUE(intake.HasReady());
    EXPECT_EQ(intake.NextReady()->socket, readyServer);
}

// The clock starts at 1'000'000 ms and moves only through AdvanceMs. Add is given the same
// monotonic reading, so the 10 s deadline is measured on the fake timeline: 9900 ms is still
// inside it, and 10100 ms is past it.
TEST(Intake, DeadlinesAreKeptOnTheClockItIsGiven) {
    Loopback net;
    FakeClock clock(1'000'000);
    Intake intake(smallLimits(), testRefusals(), liveSid, clock);  // 10 s for a request
    int idleServer = -1;
    int idle = net.Connect(idleServer);
    intake.Add(idleServer, Clock::time_point(std::chrono::milliseconds(clock.MonotonicMs())));
    pump(intake);
    struct Step {
        uint64_t advanceMs;
        size_t reading;
    };
    // Past the deadline only once the next sweep (every 100 ms) comes.
    const Step steps[] = {{0, 1}, {9'900, 1}, {200, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.advanceMs);
        clock.AdvanceMs(step.advanceMs);
        pump(intake);
        EXPECT_EQ(intake.reading(), step.reading);
    }
    EXPECT_EQ(readAll(idle), "");
}

// With maxReading at 2, the third Add pushes out the connection waiting longest (s1), without any
// Poll in between. Its client sees a plain close, while c2 is still served.
TEST(Intake, AtCapacityTheLongestWaitingConnectionMakesRoom) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.maxReading = 2;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    int s1 = -1, s2 = -1, s3 = -1;
    int c1 = net.Connect(s1);
    int c2 = net.Connect(s2);
    net.Connect(s3);
    intake.Add(s1, Clock::now());
    intake.Add(s2, Clock::now());
    intake.Add(s3, Clock::now());
    EXPECT_EQ(intake.reading(), 2u);
    EXPECT_EQ(readAll(c1), "");
    sendText(c2, "GET / HTTP/1.1\r\n\r\n");
    pump(intake);
    EXPECT_TRUE(intake.HasReady());
}

// The two requests hold 1241 bytes each, 2482 in all. 800 more bytes of the second bring the total
// to 3282, past the 3000 budget, so the older connection is closed rather than the one whose bytes
// arrived.
TEST(Intake, MemoryIsBoundedByDroppingTheOldestUnfinishedRequest) {
    Loopback net;
    const Intake::Limits limits = threeKilobyteBudget();
    Intake intake(limits, testRefusals(), liveSid, realClock());
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
    int s1 = -1, s2 = -1;
    int c1 = net.Connect(s1);
    int c2 = net.Connect(s2);
    intake.Add(s1, Clock::now());
    intake.Add(s2, Clock::now());
    sendText(c1, head + std::string(1200, 'a'));
    pump(intake);
    sendText(c2, head + std::string(1200, 'b'));
    pump(intake);
    EXPECT_EQ(intake.reading(), 2u);
    EXPECT_LE(intake.held(), limits.memory);
    // More of the second pushes past the bound: the first, older one goes.
    sendText(c2, std::string(800, 'b'));
    pump(intake);
    EXPECT_EQ(intake.reading(), 1u);
    EXPECT_LE(intake.held(), limits.memory);
    EXPECT_EQ(readAll(c1), "");
}

// replyTime is 1 s, and the floor is so high that even the 16 MiB reply gets little more. The
// stuck client's 1024-byte buffer cannot take 16 MiB, so only a Poll that never blocks on a socket
// lets pump(10ms) return promptly.
TEST(Intake, RepliesGoOutWithoutBlockingUnderOneDeadline) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.replyTime = 1s;
    limits.replyFloor = 1 << 30;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    const std::string get = "GET / HTTP/1.1\r\n\r\n";
    int honestServer = -1, stuckServer = -1;
    int honest = net.Connect(honestServer);
    int stuck = net.Connect(stuckServer, 1024);
    intake.Add(honestServer, Clock::now());
    intake.Add(stuckServer, Clock::now());
    sendText(honest, get);
    sendText(stuck, get);
    pump(intake);
    // More than the kernel's buffers take for the client that reads nothing.
    const std::string reply(1 << 20, 'r');
    const std::string large(16 << 20, 'l');
    std::vector<Intake::Connection> taken;
    while (intake.HasReady()) {
        taken.push_back(std::move(intake.NextReady()));
        intake.TakeReady();
    }
    ASSERT_EQ(taken.size(), 2u);
    // The workers finish on their own threads; the intake is woken for their replies.
    std::thread worker([&] {
        for (auto& c : taken) {
            c->reply = c->socket == honestServer ? reply : large;
            intake.Finished(std::move(c));
        }
    });
    worker.join();
    const auto start = Clock::now();
    pump(intake, 10ms);
    EXPECT_LT(Clock::now() - start, 2s) << "sending waited for a client";
    EXPECT_GE(intake.writing(), 1u) << "the client that reads nothing is still being sent to";
    // The honest client reads everything (pumping the intake meanwhile); the other reads nothing
    // and is cut off at the deadline.
    std::string got;
    char buffer[65536];
    // The honest client reads while the intake is polled, since its 1 MiB reply goes out only as
    // Poll writes it. The 5 s bound keeps a stalled send from hanging the test.
    while (got.size() < reply.size() && Clock::now() - start < 5s) {
        intake.Poll(1);
        ssize_t n = recv(honest, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        if (n == 0) break;
    }
    EXPECT_EQ(got.size(), reply.size());
    EXPECT_EQ(got == reply, true);
    // Waits past the 1 s reply deadline. The stuck writer must be gone, having received only part
    // of the 16 MiB.
    pump(intake, 1100ms);
    EXPECT_EQ(intake.writing(), 0u);
    std::string partial = readAll(stuck);
    EXPECT_LT(partial.size(), large.size());
}

TEST(Intake, AReplyFileIsSentAfterItsHead) {
    Loopback net;
    Intake intake(smallLimits(), testRefusals(), liveSid, realClock());
    int server = -1;
    int client = net.Connect(server);
    intake.Add(server, Clock::now());
    sendText(client, "GET /eventlog HTTP/1.1\r\n\r\n");
    pump(intake);
    ASSERT_TRUE(intake.HasReady());
    Intake::Connection c = std::move(intake.NextReady());
    intake.TakeReady();
    // Letters cycling a to z make misordered or missing chunks show up in the comparison.
    std::string content(300000, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(content.data(), 1, content.size(), file);
    std::fflush(file);
    c->reply = "HEAD\r\n\r\n";
    // dup gives the reply its own descriptor, so fclose below closes only the FILE's descriptor.
    // The file's data stays reachable through the copy.
    c->replyFile = dup(fileno(file));
    c->replyFileLeft = content.size();
    std::fclose(file);
    intake.Finished(std::move(c));
    std::string got;
    char buffer[65536];
    const auto start = Clock::now();
    while (Clock::now() - start < 5s) {
        intake.Poll(1);
        ssize_t n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        if (n == 0) break;
    }
    // The 8 bytes of the head come first, then all 300000 bytes of the file.
    EXPECT_EQ(got.size(), 8 + content.size());
    EXPECT_EQ(got == "HEAD\r\n\r\n" + content, true);
    // It lingers until the client is done too.
    EXPECT_EQ(intake.writing(), 1u);
    close(client);
    pump(intake);
    EXPECT_EQ(intake.writing(), 0u);
}

// Handing a connection on, as the intake loop does, and back with `reply`, as a worker does.
void serve(Intake& intake, const std::string& reply) {
    ASSERT_TRUE(intake.HasReady());
    Intake::Connection c = std::move(intake.NextReady());
    intake.TakeReady();
    c->reply = reply;
    intake.Finished(std::move(c));
}

// Both connections become readable before the next Poll, so their events arrive in the same batch.
// The newer one's 800 bytes bring the total to 3282, over 3000, and close the older one, whose own
// event must then be ignored. The older socket still holds 10 unread bytes when closed, so its
// client may see a reset instead of a plain close.
TEST(Intake, AConnectionClosedWhileItsEventWaitsInTheBatchIsNotTouched) {
    Loopback net;
    const Intake::Limits limits = threeKilobyteBudget();
    Intake intake(limits, testRefusals(), liveSid, realClock());
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 5000\r\n\r\n";
    int olderServer = -1, newerServer = -1;
    int older = net.Connect(olderServer);
    int newer = net.Connect(newerServer);
    intake.Add(olderServer, Clock::now());
    intake.Add(newerServer, Clock::now());
    sendText(older, head + std::string(1200, 'a'));
    sendText(newer, head + std::string(1200, 'b'));
    pump(intake);
    ASSERT_EQ(intake.reading(), 2u);
    // Both become readable before the next wait: the newer one's bytes go past the bound and
    // drop the older one, whose own event comes later in the same batch.
    sendText(newer, std::string(800, 'b'));
    sendText(older, std::string(10, 'a'));
    // The pause makes sure both sends are readable before the single Poll(0).
    std::this_thread::sleep_for(20ms);
    intake.Poll(0);
    EXPECT_EQ(intake.reading(), 1u);
    EXPECT_LE(intake.held(), limits.memory);
    const std::string got = readAll(older);
    EXPECT_TRUE(got.empty() || got == "<reset>") << got;
}

// maxWriting is 1. The reader's 4 MiB reply to a client with a 1024-byte buffer holds the only
// writing place. When the body's 200 ms deadline passes, its R400 refusal needs a writing place
// and takes the reader's, which comes after it in the sweep. The sweep must go on past that closed
// writer.
TEST(Intake, TheSweepSurvivesARefusalThatClosesTheNextWriter) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.requestTime = 200ms;
    limits.maxWriting = 1;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    int bodyServer = -1, readerServer = -1;
    int body = net.Connect(bodyServer);
    int reader = net.Connect(readerServer, 1024);
    intake.Add(bodyServer, Clock::now());
    intake.Add(readerServer, Clock::now());
    sendText(body, "POST / HTTP/1.1\r\nContent-Length: 100\r\n\r\n{");
    sendText(reader, "GET / HTTP/1.1\r\n\r\n");
    pump(intake);
    // The reader's reply fills the only writing place, and it reads nothing.
    serve(intake, std::string(4 << 20, 'r'));
    pump(intake, 50ms);
    ASSERT_EQ(intake.writing(), 1u);
    // At the body's deadline its refusal takes the place of the writer that comes after it
    // in the sweep.
    pump(intake, 300ms);
    shutdown(body, SHUT_WR);
    pump(intake);
    EXPECT_EQ(readAll(body), "R400");
    std::string partial = readAll(reader);
    EXPECT_LT(partial.size(), size_t{4} << 20);
    EXPECT_EQ(intake.writing(), 0u);
    EXPECT_EQ(intake.held(), 0u);
}

// Of 200000 bytes, 50000 are kept for small requests, leaving 150000 for large bodies with a
// session. The server's 4096-byte send buffer and the client's 1024-byte receive buffer keep most
// of the 100000-byte reply in the intake's count.
TEST(Intake, OneBudgetForAllBytesAnonymousWorkGivesWayFirst) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.memory = 200000;
    limits.smallRoom = 50000;
    limits.maxBody = 1000000;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    // An anonymous client whose reply waits, unread, in the budget.
    int readerServer = -1;
    int reader = net.Connect(readerServer, 1024);
    int small = 4096;
    setsockopt(readerServer, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    intake.Add(readerServer, Clock::now());
    sendText(reader, "GET / HTTP/1.1\r\n\r\n");
    pump(intake);
    serve(intake, std::string(100000, 'r'));
    pump(intake);
    EXPECT_GT(intake.held(), 50000u) << "a reply's bytes are counted";
    // A logged-in upload needs the room: the anonymous reply goes.
    const std::string upload =
        "POST /fwupdate/0/1 HTTP/1.1\r\nCookie: sid=live\r\nContent-Length: 120000\r\n\r\n";
    int firstServer = -1;
    int first = net.Connect(firstServer);
    intake.Add(firstServer, Clock::now());
    sendText(first, upload + std::string(120000, 'u'));
    pump(intake, 100ms);
    ASSERT_TRUE(intake.HasReady()) << "the whole upload is taken in";
    EXPECT_EQ(intake.writing(), 0u);
    EXPECT_LT(readAll(reader).size(), 100000u);
    // A second upload does not fit beside it: it waits, unread, and is not dropped.
    int secondServer = -1;
    int second = net.Connect(secondServer);
    intake.Add(secondServer, Clock::now());
    sendText(second, upload + std::string(60000, 'v'));
    pump(intake);
    EXPECT_EQ(intake.reading(), 1u);
    EXPECT_LE(intake.held(), limits.memory - limits.smallRoom + 65536);
    // A small request still fits in the room kept for them.
    int smallServer = -1;
    int smallClient = net.Connect(smallServer);
    intake.Add(smallServer, Clock::now());
    // A 2-byte body fits in the room kept for small requests, beside the admitted upload.
    sendText(smallClient, "POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    pump(intake);
    EXPECT_EQ(intake.ready(), 2u);
    // Once the first upload is served, the second goes on.
    serve(intake, "done");
    sendText(second, std::string(60000, 'v'));
    pump(intake, 100ms);
    EXPECT_EQ(intake.reading(), 0u);
    EXPECT_EQ(intake.ready(), 2u);
    EXPECT_EQ(readAll(first), "done");
}

// With requestTime at 300 ms, sending both bodies takes about a second. The body with a live
// session gets a new deadline with each piece. The anonymous one keeps its first deadline, and
// because its head arrived, it is refused with R400 once its client shuts its side.
TEST(Intake, ABodyWithASessionHasTimeForEveryByte) {
    Loopback net;
    Intake::Limits limits = smallLimits();
    limits.requestTime = 300ms;
    Intake intake(limits, testRefusals(), liveSid, realClock());
    int slowServer = -1, anonymousServer = -1;
    int slow = net.Connect(slowServer);
    int anonymous = net.Connect(anonymousServer);
    intake.Add(slowServer, Clock::now());
    intake.Add(anonymousServer, Clock::now());
    sendText(slow, "POST / HTTP/1.1\r\nCookie: sid=live\r\nContent-Length: 3000\r\n\r\n");
    // 900 bytes is below bodyWithoutSession (1000), so this body is read without a session. Only
    // 500 of its bytes are sent before its deadline passes.
    sendText(anonymous, "POST / HTTP/1.1\r\nContent-Length: 900\r\n\r\n");
    // A second of bytes in all, each well within the time.
    for (int i = 0; i < 10; ++i) {
        sendText(slow, std::string(300, 's'));
        sendText(anonymous, std::string(50, 'a'));
        pump(intake, 100ms);
    }
    ASSERT_TRUE(intake.HasReady());
    EXPECT_EQ(intake.NextReady()->socket, slowServer);
    EXPECT_EQ(intake.reading(), 0u) << "the body without a session kept its deadline";
    shutdown(anonymous, SHUT_WR);
    pump(intake);
    EXPECT_EQ(readAll(anonymous), "R400");
}

TEST(Intake, ExpectAndHead) {
    struct Case {
        const char* name;
        std::string sent;
        std::string answer;  // before the request is handed on, or the refusal
        bool ready;
    };
    const std::string body = "POST / HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n";
    // 100 Continue goes out only for an HTTP/1.1 request whose body has not yet arrived. A body
    // already here, an HTTP/1.0 request, or a refused request gets no 100. HEAD is refused with
    // 405.
    const Case cases[] = {
        {"HTTP/1.1 asking first", body + "\r\n", "HTTP/1.1 100 Continue\r\n\r\n", false},
        {"its body already here", body + "\r\n{}", "", true},
        {"HTTP/1.0", "POST / HTTP/1.0\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n", "",
         false},
        {"refused", "POST / HTTP/1.1\r\nContent-Length: 5000\r\nExpect: 100-continue\r\n\r\n",
         "R-parse", false},
        {"HEAD", "HEAD /js/arkgui.js HTTP/1.1\r\n\r\n", "R405", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loopback net;
        Intake intake(smallLimits(), testRefusals(), liveSid, realClock());
        int server = -1;
        int client = net.Connect(server);
        sendText(client, c.sent);
        intake.Add(server, Clock::now());
        pump(intake);
        EXPECT_EQ(intake.HasReady(), c.ready);
        std::string got;
        char buffer[256];
        ssize_t n = 0;
        // MSG_DONTWAIT reads only what was sent during the pump, so an answer that was never sent
        // reads as empty instead of waiting.
        while ((n = recv(client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            got.append(buffer, static_cast<size_t>(n));
        EXPECT_EQ(got, c.answer);
    }
}

TEST(Intake, CapsFollowTheDescriptors) {
    struct Case {
        uint64_t descriptors;
        size_t reading, ready;
    };
    // In each case the three caps plus 96 add up to exactly the descriptor count. For example, 39
    // + 39 + 26 + 96 = 200 and 348 + 348 + 232 + 96 = 1024. At 1<<20 descriptors, the caps equal
    // the Limits defaults of 4096 and 256.
    const Case cases[] = {{200, 39, 26}, {1024, 348, 232}, {1u << 20, 4096, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.descriptors);
        Intake::Limits limits;
        Intake::SizeForDescriptors(limits, c.descriptors);
        EXPECT_EQ(limits.maxReading, c.reading);
        EXPECT_EQ(limits.maxWriting, c.reading);
        EXPECT_EQ(limits.maxReady, c.ready);
        EXPECT_LE(limits.maxReading + limits.maxWriting + limits.maxReady + 96, c.descriptors);
    }
}

}  // namespace
