// What the intake promises a client: an honest upload on a slow link gets through, a reply is
// received whole whatever the client sends after its request, `Expect: 100-continue` is
// answered before the body, HEAD is refused by name, and a client is known by the address it
// connected from.

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "intake_clients.h"
#include "service_fixture.h"

namespace svctest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Everything until the server closes (or `limit` passes); "<reset>" appended for a reset.
std::string readToEnd(int fd, Clock::duration limit = 10s) {
    // A 100 ms receive timeout makes recv return EAGAIN or EWOULDBLOCK regularly, so the loop can
    // check `limit`. Without it, a server that stays silent would block the read forever.
    timeval wait{0, 100 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string got;
    char buffer[16384];
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // A return of zero is an orderly close by the server. Any other error marks the text with
        // "<reset>", so callers can tell a cut-off reply from a whole one.
        if (n == 0) break;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            got += "<reset>";
            break;
        }
    }
    return got;
}

// True when `reply` holds a head and exactly the body its Content-Length announces.
bool whole(const std::string& reply) {
    size_t end = reply.find("\r\n\r\n");
    size_t at = reply.find("Content-Length: ");
    if (end == std::string::npos || at == std::string::npos || at > end) return false;
    // The bytes after the blank line must equal the announced length. For example, with the blank
    // line found at 100 and 150 bytes read, there are 46 body bytes, so Content-Length must be 46.
    // The `at > end` test rejects a Content-Length that appears only in the body.
    return reply.size() - end - 4 == std::stoul(reply.substr(at + 16));
}

TEST(IntakeHttp, ALoggedInUploadOnASlowLinkGetsThrough) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const std::string cookie = loginCookie(service.port);
    ASSERT_FALSE(cookie.empty());
    Prober prober(service.port);
    const std::string body =
        "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"fw.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        std::string(3'000'000, '\x5a') + "\r\n--XyZ--\r\n";
    // Only the head goes out here; the body follows below in paced pieces.
    int fd = openWith(service.port, "POST /fwupdate/0/1 HTTP/1.1\r\nHost: x\r\nCookie: " + cookie +
                                        "\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                                        "Content-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n");
    ASSERT_GE(fd, 0);
    // 150 kB/s: 15 kB every 100 ms, twice as long as a deadline from the accept allowed.
    const auto start = Clock::now();
    // The body is a little over 3,000,000 bytes, so it takes about 201 pieces of 15000 bytes and
    // roughly 20 s in all.
    for (size_t at = 0; at < body.size(); at += 15000) {
        size_t n = std::min<size_t>(15000, body.size() - at);
        ASSERT_EQ(send(fd, body.data() + at, n, MSG_NOSIGNAL), static_cast<ssize_t>(n));
        // Sleeping until a fixed mark counted from `start` keeps the pace steady, however long
        // each send took; at/15000 is the index of the piece.
        std::this_thread::sleep_until(start + (at / 15000 + 1) * 100ms);
    }
    std::string reply = readToEnd(fd);
    close(fd);
    std::printf("3 MB at 150 kB/s: answered after %.1f s\n",
                std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, 200);
    EXPECT_NE(reply.find("\"jsonrpc\""), std::string::npos);
    // The prober ran for the whole upload, so the service must also have answered another client
    // within a second the entire time.
    EXPECT_LT(prober.stop(), 1.0);
    EXPECT_TRUE(service.stop()) << service.process->err();
}

TEST(IntakeHttp, AReplyIsReceivedWholeWhateverTheClientSendsAfter) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const std::string script = "GET /js/arkgui.js HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"GetServerInfo","pad":")" +
                             std::string(20000, 'p') + "\"}";
    const std::string post =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(call.size()) + "\r\n\r\n" + call;
    // Each case sends `request` at once and then `after`; an empty `after` sends nothing more.
    struct Case {
        const char* name;
        std::string request;
        std::string after;  // sent 50 ms later
    };
    // In the pipelined case the extra request is part of the first send, so the server already
    // holds it while it writes the reply.
    const Case cases[] = {
        {"a line end after the script", script, "\r\n"},
        {"a pipelined request after the script", script + "GET /index.html HTTP/1.1\r\n\r\n", ""},
        {"a line end after a 20 KB POST", post, "\r\n"},
        {"a second request after a 20 KB POST", post, "GET / HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A small window, read late: the reply is still on its way when the extra bytes come.
        int fd = openWith(service.port, c.request, 4096);
        ASSERT_GE(fd, 0);
        std::this_thread::sleep_for(50ms);
        if (!c.after.empty()) send(fd, c.after.data(), c.after.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(200ms);
        // Reading only begins about 250 ms after connecting, so until then the reply fills the
        // small receive buffer.
        std::string reply = readToEnd(fd);
        close(fd);
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply.substr(0, 100);
        // whole() counts every byte after the first head, so a second reply would also fail this
        // check: exactly one reply, with all of its body, is expected.
        EXPECT_TRUE(whole(reply)) << reply.size();
        EXPECT_EQ(reply.find("<reset>"), std::string::npos);
    }
    EXPECT_TRUE(service.stop()) << service.process->err();
}

TEST(IntakeHttp, ExpectContinueIsAnsweredBeforeTheBodyAndHeadIsRefused) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"GetServerInfo"})";
    const std::string head =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
        "Expect: 100-continue\r\nContent-Length: " +
        std::to_string(call.size()) + "\r\n\r\n";
    int fd = openWith(service.port, head);
    ASSERT_GE(fd, 0);
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    std::string got;
    char buffer[256];
    timeval wait{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The loop reads no more than the interim response's length, so no bytes of the final reply
    // are used up here. The one-second timeout ends the loop if the interim answer never comes.
    while (got.size() < interim.size()) {
        ssize_t n = recv(fd, buffer, interim.size() - got.size(), 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, interim) << "answered within a second, before any of the body";
    // The body is sent only after the interim answer has been read.
    send(fd, call.data(), call.size(), MSG_NOSIGNAL);
    std::string reply = readToEnd(fd);
    close(fd);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 ", 0), 0u) << reply;
    EXPECT_NE(reply.find("\"result\""), std::string::npos);
    // `reply` holds only what arrived after the interim answer, so a second "100 Continue" would
    // show up here.
    EXPECT_EQ(reply.find("100 Continue"), std::string::npos) << "one interim answer only";

    // HTTP/1.0 knows no interim answer.
    HttpReply old = httpRaw(service.port,
                            "POST / HTTP/1.0\r\nContent-Type: application/json\r\n"
                            "Expect: 100-continue\r\nContent-Length: " +
                                std::to_string(call.size()) + "\r\n\r\n" + call);
    EXPECT_EQ(old.status, 200);
    EXPECT_NE(old.body.find("\"result\""), std::string::npos) << old.body;

    // HEAD must be refused with 405, an Allow header naming the accepted methods, and no body. The
    // header map is looked up by its lower-case name.
    HttpReply headReply = httpRaw(service.port, "HEAD /js/arkgui.js HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(headReply.status, 405);
    EXPECT_EQ(headReply.headers["allow"], "GET, POST");
    EXPECT_EQ(headReply.body, "");
    EXPECT_TRUE(service.stop()) << service.process->err();
}

TEST(IntakeHttp, AClientThatResetsAtOnceIsStillKnownByItsAddress) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const std::string call =
        R"({"jsonrpc":"2.0","id":1,"method":"Login","params":{"username":"admin","password":"wrong"}})";
    int fd = openWith(service.port,
                      "POST / HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                      "Content-Length: " +
                          std::to_string(call.size()) + "\r\n\r\n" + call);
    ASSERT_GE(fd, 0);
    // l_onoff 1 with l_linger 0 makes close send a reset instead of an orderly FIN. The request
    // has already been sent by openWith.
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    std::string log;
    // The loop polls the log up to 50 times at 100 ms intervals, about 5 s, and stops as soon as a
    // failed login is logged.
    for (int i = 0; i < 50 && log.find("failed login") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        log = service.log();
    }
    EXPECT_NE(log.find("failed login from 127.0.0.1"), std::string::npos) << log;
    // The log must name the loopback address, not a fallback text, even though the client reset
    // the connection right after its request.
    EXPECT_EQ(log.find("an unknown address"), std::string::npos);
    EXPECT_TRUE(service.stop()) << service.process->err();
}

}  // namespace
}  // namespace svctest
