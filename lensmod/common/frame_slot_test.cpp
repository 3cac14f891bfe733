#include "lensmod/common/frame_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>

#include "lensmod/testing/fake_clock.h"

namespace lensmod {
namespace {

using testing::FakeClock;
using Taken = FrameSlot::Taken;

void Fill(FrameSlot& slot, uint8_t value) {
  std::fill(slot.Back(), slot.Back() + slot.bytes(), value);
}

bool FrontIs(const FrameSlot& slot, uint8_t value) {
  return std::all_of(slot.Front(), slot.Front() + slot.bytes(),
                     [value](uint8_t v) { return v == value; });
}

class FrameSlotTest : public ::testing::Test {
 protected:
  // A take on another thread, for takes that wait on virtual time.
  std::future<Taken> TakeLater(int64_t boundUs, bool waitWhileLost = false) {
    return std::async(std::launch::async,
                      [=, this] { return slot_.Take(boundUs, waitWhileLost); });
  }
  // The result of a take that must end without the clock moving.
  static Taken Ended(std::future<Taken>& take) {
    EXPECT_EQ(take.wait_for(FakeClock::kHang), std::future_status::ready)
        << "the take waited for time that never came";
    return take.get();
  }
  void Publish(uint8_t value) {
    Fill(slot_, value);
    slot_.Publish();
  }

  FakeClock clock_;
  FrameSlot slot_{4, 3, clock_};
};

TEST_F(FrameSlotTest, StartsGreyAndSaysSoWhenNothingCame) {
  EXPECT_EQ(slot_.bytes(), 4u * 3u * 3u);
  EXPECT_EQ(slot_.Take(0), Taken::kGrey);
  EXPECT_TRUE(FrontIs(slot_, kGreyLevel));
}

TEST_F(FrameSlotTest, TakeGetsTheNewestOfSeveralFramesAndNoQueue) {
  for (uint8_t value : {10, 20, 30}) Publish(value);
  EXPECT_EQ(slot_.Take(0), Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot_, 30));
  // Nothing newer: the same frame again, not an older one.
  EXPECT_EQ(slot_.Take(0), Taken::kSame);
  EXPECT_TRUE(FrontIs(slot_, 30));
}

TEST_F(FrameSlotTest, ProducerNeverWritesIntoTheFrontFrame) {
  for (int round = 0; round < 5; ++round) {
    Publish(uint8_t(40 + round));
    ASSERT_EQ(slot_.Take(0), Taken::kFresh);
    // The producer goes on with its next frame, unpublished.
    Fill(slot_, 200);
    ASSERT_TRUE(FrontIs(slot_, uint8_t(40 + round))) << "round " << round;
    Publish(201);
    ASSERT_TRUE(FrontIs(slot_, uint8_t(40 + round))) << "round " << round;
    ASSERT_EQ(slot_.Take(0), Taken::kFresh);
    ASSERT_TRUE(FrontIs(slot_, 201));
  }
}

// A buffer that holds a picture still to be decoded says how large it is,
// frame after frame, as the buffers rotate; grey is a frame again.
TEST_F(FrameSlotTest, APicturesSizeTravelsWithItsBuffer) {
  const size_t sizes[] = {7, 0, 30, 5, 0, 36};
  for (size_t size : sizes) {
    Fill(slot_, static_cast<uint8_t>(size));
    slot_.Publish(size);
    ASSERT_EQ(slot_.Take(0), Taken::kFresh);
    EXPECT_EQ(slot_.FrontPictureBytes(), size);
    EXPECT_TRUE(FrontIs(slot_, static_cast<uint8_t>(size)));
  }
  // Newer pictures the consumer never took leave only the newest's size.
  slot_.Publish(9);
  slot_.Publish(11);
  ASSERT_EQ(slot_.Take(0), Taken::kFresh);
  EXPECT_EQ(slot_.FrontPictureBytes(), 11u);
  EXPECT_EQ(slot_.Take(0), Taken::kSame);
  EXPECT_EQ(slot_.FrontPictureBytes(), 11u);
  // No more than the buffer holds.
  slot_.Publish(slot_.bytes() + 1);
  ASSERT_EQ(slot_.Take(0), Taken::kFresh);
  EXPECT_EQ(slot_.FrontPictureBytes(), slot_.bytes());
  slot_.PublishLost("unplugged");
  EXPECT_EQ(slot_.Take(0), Taken::kGrey);
  EXPECT_EQ(slot_.FrontPictureBytes(), 0u);
  EXPECT_TRUE(FrontIs(slot_, kGreyLevel));
}

TEST_F(FrameSlotTest, TakeWaitsUpToItsBoundForANewerFrame) {
  Publish(1);
  ASSERT_EQ(slot_.Take(0), Taken::kFresh);
  // Nothing newer within the bound: the same frame, exactly at the bound.
  auto take = TakeLater(200'000);
  EXPECT_EQ(clock_.AwaitWaiter(), 200'000);
  clock_.Advance(199'999);
  EXPECT_EQ(take.wait_for(std::chrono::milliseconds(0)),
            std::future_status::timeout);
  clock_.Advance(1);
  EXPECT_EQ(Ended(take), Taken::kSame);
  EXPECT_TRUE(FrontIs(slot_, 1));
  // A frame that comes within the bound ends the wait at once.
  take = TakeLater(200'000);
  clock_.AwaitWaiter();
  Publish(2);
  EXPECT_EQ(Ended(take), Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot_, 2));
}

TEST_F(FrameSlotTest, LostSourceGivesGreyAtOnceEvenToAWaitingTake) {
  Publish(77);
  ASSERT_EQ(slot_.Take(0), Taken::kFresh);
  auto take = TakeLater(kLongestFreshWaitUs);
  clock_.AwaitWaiter();
  slot_.PublishLost("lost cam: unplugged");
  EXPECT_EQ(Ended(take), Taken::kGrey);
  EXPECT_TRUE(FrontIs(slot_, kGreyLevel));
  EXPECT_EQ(slot_.FrontReason(), "lost cam: unplugged");
  take = TakeLater(kLongestFreshWaitUs);
  EXPECT_EQ(Ended(take), Taken::kGrey);
  // A retry that fails otherwise: the newest reason.
  slot_.PublishLost("cannot open cam: refused");
  EXPECT_EQ(slot_.Take(kLongestFreshWaitUs), Taken::kGrey);
  EXPECT_EQ(slot_.FrontReason(), "cannot open cam: refused");
  // Back again: the first picture is a picture at once, with no reason.
  Publish(99);
  EXPECT_EQ(slot_.Take(kLongestFreshWaitUs), Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot_, 99));
  EXPECT_EQ(slot_.FrontReason(), "");
}

TEST_F(FrameSlotTest, HeldFrameIsHandedOutWithoutWaiting) {
  Publish(42);
  slot_.Hold();
  // Neither the first take nor the later ones wait for a newer frame.
  for (Taken expected : {Taken::kFresh, Taken::kSame, Taken::kSame}) {
    auto take = TakeLater(kLongestFreshWaitUs);
    EXPECT_EQ(Ended(take), expected);
    EXPECT_TRUE(FrontIs(slot_, 42));
  }
  // A new frame or a loss ends the hold.
  Publish(43);
  slot_.Take(0);
  auto take = TakeLater(kLongestFreshWaitUs);
  EXPECT_EQ(clock_.AwaitWaiter(), kLongestFreshWaitUs);
  clock_.Advance(kLongestFreshWaitUs);
  EXPECT_EQ(Ended(take), Taken::kSame);
}

TEST_F(FrameSlotTest, AtStartATakeMayWaitForASourceThatIsNotUpYet) {
  slot_.PublishLost("cannot open cam");  // the first open failed
  auto take = TakeLater(5'000'000, /*waitWhileLost=*/true);
  EXPECT_EQ(clock_.AwaitWaiter(), 5'000'000);
  clock_.Advance(1'500'000);
  Publish(3);  // a later retry opened it
  EXPECT_EQ(Ended(take), Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot_, 3));
  // A source that stays away: grey after the bound.
  slot_.PublishLost("lost cam");
  take = TakeLater(5'000'000, /*waitWhileLost=*/true);
  clock_.Advance(clock_.AwaitWaiter());
  EXPECT_EQ(Ended(take), Taken::kGrey);
}

TEST_F(FrameSlotTest, BoundIsTwoIntervalsOfTheSourceAtMost250Ms) {
  const struct {
    int64_t intervalUs;
    int64_t bound;
  } cases[] = {
      {0, kLongestFreshWaitUs},  // pace unknown
      {100'000, 200'000},
      {40'000, 80'000},
      {1'000'000, kLongestFreshWaitUs},
  };
  for (const auto& c : cases) {
    slot_.SetFrameInterval(c.intervalUs);
    EXPECT_EQ(slot_.FreshWaitUs(), c.bound) << c.intervalUs;
  }
}

TEST_F(FrameSlotTest, PaceOfArrivalsSkipsTheGapOfAnOutage) {
  Publish(1);
  clock_.Advance(50'000);
  Publish(2);
  EXPECT_EQ(slot_.FreshWaitUs(), 100'000);
  slot_.PublishLost("lost cam");
  clock_.Advance(10'000'000);
  Publish(3);
  EXPECT_EQ(slot_.FreshWaitUs(), 100'000);
  // A paced source's own interval wins over the arrivals.
  slot_.SetFrameInterval(100'000);
  EXPECT_EQ(slot_.FreshWaitUs(), 200'000);
}

TEST_F(FrameSlotTest, WaitTakenReturnsOnceTakenAndFalseAfterShutdown) {
  EXPECT_TRUE(slot_.WaitTaken());  // nothing published yet
  Publish(5);
  slot_.Take(0);
  EXPECT_TRUE(slot_.WaitTaken());
  Publish(6);
  slot_.Shutdown();
  EXPECT_FALSE(slot_.WaitTaken());
  // Waits after shutdown return at once.
  auto take = TakeLater(kLongestFreshWaitUs);
  EXPECT_EQ(Ended(take), Taken::kFresh);
  take = TakeLater(kLongestFreshWaitUs);
  EXPECT_EQ(Ended(take), Taken::kSame);
}

}  // namespace
}  // namespace lensmod
