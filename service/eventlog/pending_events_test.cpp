/*
 * Drives PendingEvents with a clock the tests set by hand. The tests cover the capacity limit, the
 * single writer turn and the pause after a held database. WriteAll plays the writer's loop of Peek
 * and Pop until the line is empty.
 */
#include "pending_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PendingEventsTest : public testing::Test {
protected:
    // Only the code varies, so the codes read back show the order of the line.
    EventLogEntry Entry(int code) { return EventLogEntry(1, code, "dev", ""); }

    // Takes the turn and reads the codes in line, popping them, until the line is empty.
    std::vector<int> WriteAll(bool always) {
        std::vector<int> codes;
        if (!events.BeginWrite(always)) return codes;
        std::vector<WaitingEvent> batch;
        while (events.Peek(batch)) {
            for (const auto& e : batch) codes.push_back(e.entry.code);
            events.Pop(batch.size());
        }
        return codes;
    }

    int64_t now = 1000;
    // `now` is declared first, so it is set before `events` is built, and the lambda reads it at
    // each call: tests move the clock by changing the field.
    PendingEvents events{[this] { return now; }};
};

TEST_F(PendingEventsTest, KeepsOrderAndTheirStampsUpToTheCapacity) {
    for (size_t i = 0; i < PendingEvents::kCapacity; ++i) {
        EXPECT_EQ(events.Push(1700000000 + static_cast<int64_t>(i), Entry(static_cast<int>(i))),
                  i + 1);
    }
    EXPECT_EQ(events.Push(1, Entry(-1)), 0u) << "one more is not kept";
    EXPECT_EQ(events.Size(), PendingEvents::kCapacity);

    ASSERT_TRUE(events.BeginWrite(false));
    std::vector<WaitingEvent> batch;
    ASSERT_TRUE(events.Peek(batch));
    ASSERT_EQ(batch.size(), PendingEvents::kCapacity);
    EXPECT_EQ(batch[0].id, 1u);
    EXPECT_EQ(batch[0].time, 1700000000);
    EXPECT_EQ(batch[0].entry.devname, "dev");
    EXPECT_EQ(batch[1].id, 2u);
    events.Pop(2);
    // Two popped events make room again, and the new id is kCapacity + 1 because ids go on from
    // the last one given, not from the size.
    EXPECT_EQ(events.Push(2, Entry(-2)), PendingEvents::kCapacity + 1) << "room again";
    events.EndWrite(false);

    // Ending without a hold leaves no pause, so an ordinary writer gets the 254 left plus the one
    // added: kCapacity - 1 in all.
    const std::vector<int> codes = WriteAll(false);
    ASSERT_EQ(codes.size(), PendingEvents::kCapacity - 1);
    EXPECT_EQ(codes.front(), 2);
    EXPECT_EQ(codes.back(), -2);
    EXPECT_EQ(events.Size(), 0u);
}

TEST_F(PendingEventsTest, OneWriterAtATimeAndTheTurnEndsWhenTheLineIsEmpty) {
    EXPECT_FALSE(events.BeginWrite(true)) << "nothing to write";
    events.Push(1, Entry(1));
    ASSERT_TRUE(events.BeginWrite(false));
    EXPECT_FALSE(events.BeginWrite(true)) << "another writer has the turn";
    std::vector<WaitingEvent> batch;
    ASSERT_TRUE(events.Peek(batch));
    events.Pop(batch.size());
    EXPECT_FALSE(events.Peek(batch));  // ends the turn
    EXPECT_TRUE(batch.empty());
    // An event added after the turn ended finds no writer: its own Add writes it.
    events.Push(2, Entry(2));
    EXPECT_TRUE(events.BeginWrite(false));
    events.EndWrite(false);
    EXPECT_TRUE(events.BeginWrite(false)) << "a turn ended early leaves no pause";
    events.EndWrite(false);
}

TEST_F(PendingEventsTest, AHeldDatabasePausesOrdinaryWritersButNotTheRound) {
    events.Push(1, Entry(1));
    ASSERT_TRUE(events.BeginWrite(false));
    events.EndWrite(true);  // the database was held
    events.Push(2, Entry(2));
    // One millisecond short of the pause's end. The final step of 1 reaches it, and BeginWrite
    // lets an ordinary writer in once now equals the pause end.
    now += PendingEvents::kPauseMs - 1;
    EXPECT_FALSE(events.BeginWrite(false)) << "within the pause";
    ASSERT_TRUE(events.BeginWrite(true)) << "the round always tries";
    events.EndWrite(true);  // still held: a new pause from now
    now += PendingEvents::kPauseMs - 1;
    EXPECT_FALSE(events.BeginWrite(false));
    now += 1;
    EXPECT_EQ(WriteAll(false), (std::vector<int>{1, 2})) << "after the pause";

    // Once everything went in, the database is free again: no pause is left.
    events.Push(3, Entry(3));
    ASSERT_TRUE(events.BeginWrite(false));
    events.EndWrite(true);
    // Emptying the line, even in the turn of a writer that always tries, clears the pause, so the
    // ordinary writer below is not held back.
    EXPECT_EQ(WriteAll(true), std::vector<int>{3});
    events.Push(4, Entry(4));
    EXPECT_EQ(WriteAll(false), std::vector<int>{4});
}

TEST_F(PendingEventsTest, DropEmptiesTheLineAndCountsIt) {
    for (int i = 0; i < 3; ++i) events.Push(1, Entry(i));
    EXPECT_EQ(events.Drop(), 3u);
    EXPECT_EQ(events.Size(), 0u);
    // With the line empty, no turn starts, even for a writer that always tries.
    EXPECT_FALSE(events.BeginWrite(true));
}

}  // namespace
