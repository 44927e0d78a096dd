// The intake at its limits: thousands of readers that never read, a flood of bodies past the
// memory budget, and logged-in uploads that fill it. Another client is answered within a
// second throughout, and the service stops promptly afterwards.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "intake_clients.h"
#include "service_fixture.h"

namespace svctest {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kBudget = size_t{128} << 20;

// SIGINT, and the seconds until the service had exited cleanly; 99 when it did not.
double stopTime(ConsoleService& service) {
    const auto start = Clock::now();
    if (!service.stop()) return 99;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(IntakeLimits, ThousandsOfReadersThatNeverReadAndAnExpiredBody) {
    if (!raiseDescriptorLimit(4300)) GTEST_SKIP() << "too few descriptors for the test";
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const size_t before = residentBytes(service.process->pid());
    const std::vector<int> readers =
        openMany(service.port, "GET /js/arkgui.js HTTP/1.1\r\nHost: x\r\n\r\n", 4100, 1024);
    ASSERT_EQ(std::count(readers.begin(), readers.end(), -1), 0);
    // Its deadline comes while every writing place is taken. (The probing starts once the
    // crowd has connected: until then the listen backlog is theirs.)
    int body = openWith(service.port, "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");
    ASSERT_GE(body, 0);
    Prober prober(service.port);
    size_t most = 0;
    const auto until = Clock::now() + 13s;
    while (Clock::now() < until) {
        most = std::max(most, residentBytes(service.process->pid()));
        std::this_thread::sleep_for(250ms);
    }
    const double worst = prober.stop();
    std::printf(
        "4100 readers: slowest GetServerInfo %.3f s, resident %zu MiB before, %zu at most\n", worst,
        before >> 20, most >> 20);
    EXPECT_LT(worst, 1.0);
    EXPECT_LT(most, before + kBudget + (size_t{64} << 20));
    for (int fd : readers) close(fd);
    close(body);
    EXPECT_LT(probe(service.port), 1.0) << "answers after the attack";
    EXPECT_LT(stopTime(service), 5.0) << service.process->err();
}

TEST(IntakeLimits, AFloodOfBodiesPastTheBudget) {
    if (!raiseDescriptorLimit(2400)) GTEST_SKIP() << "too few descriptors for the test";
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    // 2300 bodies of 65,000 bytes, allowed without a session: more than the budget in all.
    constexpr int kClients = 2300;
    constexpr size_t kBody = 65000;
    constexpr size_t kPiece = 5000;
    const std::string head =
        "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
    const std::vector<int> clients = openMany(service.port, head, kClients);
    ASSERT_EQ(std::count(clients.begin(), clients.end(), -1), 0);
    Prober prober(service.port);
    // Each body but its last byte, in pieces sent in random order.
    std::vector<int> pieces;
    for (int i = 0; i < kClients; ++i) {
        for (size_t at = 0; at + 1 < kBody; at += kPiece) pieces.push_back(i);
    }
    std::shuffle(pieces.begin(), pieces.end(), std::mt19937(27));
    std::vector<size_t> sent(kClients, 0);
    const std::string filler(kPiece, ' ');
    for (int i : pieces) {
        size_t& at = sent[static_cast<size_t>(i)];
        size_t n = std::min(kPiece, kBody - 1 - at);
        // A dropped client's sends fail; that is what the budget does.
        if (send(clients[static_cast<size_t>(i)], filler.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT) >
            0)
            at += n;
    }
    std::this_thread::sleep_for(1s);
    const double worst = prober.stop();
    std::printf("flood of bodies: slowest GetServerInfo %.3f s\n", worst);
    EXPECT_LT(worst, 1.0);
    for (int fd : clients) close(fd);
    EXPECT_LT(probe(service.port), 1.0);
    EXPECT_LT(stopTime(service), 5.0) << service.process->err();
}

// A POST of `body` with the session cookie, sent whole; the status of the reply (0: none).
int upload(int port, const std::string& cookie, const std::string& content) {
    const std::string boundary = "XyZ";
    const std::string body =
        "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"file\"; "
        "filename=\"fw.bin\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
        content + "\r\n--" + boundary + "--\r\n";
    HttpReply r =
        httpPost(port, "/fwupdate/0/1", body, cookie, "multipart/form-data; boundary=" + boundary);
    return r.status;
}

TEST(IntakeLimits, LoggedInUploadsFillingTheBudgetLeaveRoomForSmallRequests) {
    ConsoleService service;
    ASSERT_TRUE(service.ready) << service.log();
    const std::string cookie = loginCookie(service.port);
    ASSERT_FALSE(cookie.empty());
    // Two uploads just under the 64 MiB bound: together they would take the whole budget.
    const std::string image((size_t{64} << 20) - 4096, '\x5a');
    std::atomic<int> uploaded[2] = {0, 0};
    std::atomic<int> running{2};
    std::vector<std::thread> uploads;
    for (auto& status : uploaded) {
        uploads.emplace_back([&] {
            status = upload(service.port, cookie, image);
            --running;
        });
    }
    // Small anonymous requests from eight clients at once, 200 at least, while they go on.
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::atomic<double> slowest{0};
    std::vector<std::thread> clients;
    clients.reserve(8);
    for (int t = 0; t < 8; ++t) {
        clients.emplace_back([&] {
            while (running > 0 || asked < 200) {
                ++asked;
                double took = probe(service.port);
                if (took < 99) ++answered;
                if (took > slowest) slowest = took;
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    for (auto& t : uploads) t.join();
    for (auto& t : clients) t.join();
    std::printf("uploads of 64 MiB: %d of %d small requests answered, slowest %.3f s\n",
                answered.load(), asked.load(), slowest.load());
    EXPECT_GE(asked, 200);
    EXPECT_EQ(answered, asked);
    EXPECT_LT(slowest, 1.0);
    EXPECT_EQ(uploaded[0], 200);
    EXPECT_EQ(uploaded[1], 200);
    EXPECT_LT(stopTime(service), 5.0) << service.process->err();
}

}  // namespace
}  // namespace svctest
