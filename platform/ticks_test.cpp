#include "platform/ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace oculix {
namespace {

constexpr uint32_t kLast = 0xFFFFFFFFu;  // the tick before the wrap

TEST(TicksTest, IntervalPassesOnlyWhenMoreThanTheIntervalElapsedAcrossTheWrap) {
  struct Case {
    uint32_t last, interval, now;
    bool passed;
  };
  const Case cases[] = {
      {1000, 120000, 121000, false},  // exactly the interval: not yet
      {1000, 120000, 121001, true},
      {kLast - 1000u, 120000, 118999, false},  // wrapped, 120000 ms
      {kLast - 1000u, 120000, 119000, true},   // wrapped, 120001 ms
      {kLast, 0, 0, true},                     // 1 ms across the wrap
      {kLast, 1, 0, false},
      {0, 10000, 10000, false},  // a first refresh waits for a tick above
      {0, 10000, 10001, true},
      // The sum form (last + interval < now) would wait 49 days here.
      {kLast - 5u, 10000, 10000, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IntervalPassed(c.last, c.interval, c.now), c.passed)
        << c.last << " + " << c.interval << " vs " << c.now;
  }
}

TEST(TicksTest, SinceAndOffsetCountTheMillisecondsAcrossTheWrap) {
  struct Case {
    uint32_t earlier, later;
    uint32_t since;  // from earlier to later
  };
  const Case cases[] = {
      {0, 0, 0},
      {1000, 1500, 500},
      {kLast, 0, 1},
      {kLast - 99u, 100, 200},
      {0x7FFFFFFFu, 0x80000000u, 1},      // the sign bit of the offset flips
      {0x80000000u, 0x7FFFFFFFu, kLast},  // 49.7 days: the longest span
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.earlier << " to " << c.later);
    EXPECT_EQ(TicksSince(c.earlier, c.later), c.since);
    if (c.since <= 0x7FFFFFFFu) {
      // Either way round, within 24.8 days.
      EXPECT_EQ(TickOffset(c.later, c.earlier), static_cast<int64_t>(c.since));
      EXPECT_EQ(TickOffset(c.earlier, c.later), -static_cast<int64_t>(c.since));
    }
  }
  // A deadline just past the wrap is still ahead of a tick just before it.
  EXPECT_LT(TickOffset(kLast - 10u, 20), 0);
  EXPECT_GT(TickOffset(20, kLast - 10u), 0);
}

}  // namespace
}  // namespace oculix
