/*
 * Exercises SocketQueue through its public calls only: capacity and ownership on a full ring,
 * wrap-around of the head, several blocking consumers stopped by null tokens, and the
 * once-per-spell eventfd signal.
 */
#include "socket_queue.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

// A connection told apart by its serial; it has no socket.
std::unique_ptr<HttpConnection> numbered(uint64_t serial) {
    auto c = std::make_unique<HttpConnection>();
    c->serial = serial;
    return c;
}

// Pushes a numbered connection; the queue's status.
int push(SocketQueue& q, uint64_t serial) {
    // The local dies when push returns, so a connection the ring refuses is destroyed here instead
    // of kept.
    auto c = numbered(serial);
    return q.Push(c);
}

// Returns 0 for the null stop token; every serial the tests push is nonzero, so 0 never collides
// with a real connection.
uint64_t popSerial(SocketQueue& q) {
    auto c = q.Pop();
    return c ? c->serial : 0;
}

TEST(SocketQueue, HoldsSixteenAndLeavesTheSeventeenthWithItsOwner) {
    SocketQueue q;
    // Serials 100 to 115 fill all 16 slots.
    for (uint64_t s = 100; s < 116; ++s) ASSERT_EQ(push(q, s), 0) << s;
    auto waiting = numbered(116);
    EXPECT_EQ(q.Push(waiting), SocketQueue::kFull);
    ASSERT_NE(waiting, nullptr) << "a full ring does not take the connection";
    EXPECT_EQ(popSerial(q), 100u);
    EXPECT_EQ(q.Push(waiting), 0) << "a freed slot takes the waiting connection";
    EXPECT_EQ(waiting, nullptr);
    // 101 to 115 come out first, then 116, which was pushed last.
    for (uint64_t s = 101; s <= 116; ++s) EXPECT_EQ(popSerial(q), s) << "first in, first out";
}

TEST(SocketQueue, WrapsAroundManyTimes) {
    SocketQueue q;
    // Two in and two out per round moves the head two slots at a time, so 99 rounds cross the end
    // of the 16-slot array about a dozen times.
    for (uint64_t round = 1; round < 100; ++round) {
        ASSERT_EQ(push(q, round), 0);
        ASSERT_EQ(push(q, 1000 + round), 0);
        ASSERT_EQ(popSerial(q), round);
        ASSERT_EQ(popSerial(q), 1000 + round);
    }
}

TEST(SocketQueue, ConsumersEachTakeEveryConnectionOnce) {
    SocketQueue q;
    constexpr int kConsumers = 4;
    constexpr uint64_t kConnections = 2000;
    std::vector<uint64_t> sums(kConsumers, 0);
    std::vector<std::thread> consumers;
    consumers.reserve(kConsumers);
    for (int c = 0; c < kConsumers; ++c) {
        consumers.emplace_back([&, c] {
            for (;;) {
                auto connection = q.Pop();
                // Each consumer returns on the first null it pops, so exactly one token per
                // consumer is pushed below.
                if (!connection) return;  // the stop token
                sums[static_cast<size_t>(c)] += connection->serial;
            }
        });
    }
    for (uint64_t s = 1; s <= kConnections; ++s) {
        auto c = numbered(s);
        while (q.Push(c) == SocketQueue::kFull) std::this_thread::yield();
    }
    for (int c = 0; c < kConsumers; ++c) {
        std::unique_ptr<HttpConnection> stop;
        while (q.Push(stop) == SocketQueue::kFull) std::this_thread::yield();
    }
    for (auto& t : consumers) t.join();
    uint64_t total = 0;
    for (uint64_t s : sums) total += s;
    // Each serial counted once gives 1 + 2 + ... + 2000 = 2001000; a lost or doubled connection
    // changes the total.
    EXPECT_EQ(total, kConnections * (kConnections + 1) / 2);
}

TEST(SocketQueue, ARingThatWasFullSignalsItsSpaceOnce) {
    SocketQueue q;
    // Non-blocking, so eventfd_read fails instead of waiting when the counter is zero.
    int fd = eventfd(0, EFD_NONBLOCK);
    ASSERT_GE(fd, 0);
    q.SetSpaceSignal(fd);
    eventfd_t count = 0;
    for (uint64_t s = 1; s <= 16; ++s) ASSERT_EQ(push(q, s), 0);
    EXPECT_EQ(popSerial(q), 1u);
    // Filling the ring by pushes alone does not count as full; only a refused Push starts a full
    // spell.
    EXPECT_NE(eventfd_read(fd, &count), 0) << "the ring was never full";
    ASSERT_EQ(push(q, 17), 0);
    ASSERT_EQ(push(q, 18), SocketQueue::kFull);
    EXPECT_NE(eventfd_read(fd, &count), 0) << "no room yet";
    EXPECT_EQ(popSerial(q), 2u);
    ASSERT_EQ(eventfd_read(fd, &count), 0) << "room after a full ring";
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(popSerial(q), 3u);
    EXPECT_NE(eventfd_read(fd, &count), 0) << "signalled once per full spell";
    close(fd);
}

}  // namespace
