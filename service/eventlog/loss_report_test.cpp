#include "loss_report.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fake_clock.h"

namespace {

TEST(LossReport, FirstAtOnceThenOncePerMinuteWithTheCountSinceTheLastLine) {
    FakeClock clock(500 * 1000);
    LossReport report(clock);
    struct Step {
        int64_t advance;
        uint64_t reported;
    };
    const Step steps[] = {
        {0, 1},             // the first loss is reported at once
        {1, 0},             // folded
        {30, 0},            // folded
        {28, 0},            // 59 s after the line: still folded
        {1, 4},             // a minute: these three and this one
        {0, 0},  {120, 2},  // long after: the one folded and this one
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        clock.AdvanceMs(steps[i].advance * 1000);
        EXPECT_EQ(report.Lost(), steps[i].reported);
    }
    EXPECT_EQ(report.TakePending(), 0u);
    clock.AdvanceMs(1 * 1000);
    EXPECT_EQ(report.Lost(), 0u);
    EXPECT_EQ(report.Lost(), 0u);
    EXPECT_EQ(report.TakePending(), 2u) << "what was never reported";
    EXPECT_EQ(report.TakePending(), 0u);
}

TEST(LossReport, FoldedLossesAreDueAMinuteAfterTheLastLineWithoutAFurtherLoss) {
    FakeClock clock(500 * 1000);
    LossReport report(clock);
    EXPECT_EQ(report.TakeDue(), 0u) << "nothing lost";
    EXPECT_EQ(report.Lost(), 1u);
    EXPECT_EQ(report.Lost(), 0u);
    EXPECT_EQ(report.Lost(), 0u);
    clock.AdvanceMs(59 * 1000);
    EXPECT_EQ(report.TakeDue(), 0u) << "within the minute of the last line";
    clock.AdvanceMs(1 * 1000);
    EXPECT_EQ(report.TakeDue(), 2u);
    EXPECT_EQ(report.TakeDue(), 0u) << "given out once";
    EXPECT_EQ(report.Lost(), 0u) << "the due line counts as a line: folded again";
    report.Fold(3);
    clock.AdvanceMs(60 * 1000);
    EXPECT_EQ(report.TakeDue(), 4u);
    EXPECT_EQ(report.TakePending(), 0u);
}

TEST(LossReport, AClockSetBackDoesNotHoldLossesBack) {
    FakeClock clock(uint64_t{1773489600} * 1000);  // a test clock of the event threads
    LossReport report(clock);
    EXPECT_EQ(report.Lost(), 1u);
    EXPECT_EQ(report.Lost(), 0u);
    clock.SetMs(100 * 1000);  // back to a monotonic clock's seconds
    EXPECT_EQ(report.TakeDue(), 1u);
    EXPECT_EQ(report.Lost(), 0u);
    clock.SetMs(50 * 1000);
    EXPECT_EQ(report.Lost(), 2u);
}

}  // namespace
