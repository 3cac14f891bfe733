#include "lensmod/common/frame_slot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace lensmod {
namespace {

using std::chrono::milliseconds;
// Long enough that a take which waits for it instead of returning is
// plainly caught.
constexpr milliseconds kHang{60'000};

void Fill(FrameSlot& slot, uint8_t value) {
  std::fill(slot.Back(), slot.Back() + slot.bytes(), value);
}

bool FrontIs(const FrameSlot& slot, uint8_t value) {
  return std::all_of(slot.Front(), slot.Front() + slot.bytes(),
                     [value](uint8_t v) { return v == value; });
}

TEST(FrameSlot, StartsGreyAndSaysSoWhenNothingCame) {
  FrameSlot slot(4, 3);
  EXPECT_EQ(slot.bytes(), 4u * 3u * 3u);
  EXPECT_EQ(slot.Take(false, milliseconds(0)), FrameSlot::Taken::kGrey);
  EXPECT_TRUE(FrontIs(slot, kGreyLevel));
}

TEST(FrameSlot, TakeGetsTheNewestOfSeveralFramesAndNoQueue) {
  FrameSlot slot(4, 3);
  for (uint8_t value : {10, 20, 30}) {
    Fill(slot, value);
    slot.Publish();
  }
  EXPECT_EQ(slot.Take(false, kHang), FrameSlot::Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot, 30));
  // Nothing newer: the same frame again, not an older one.
  EXPECT_EQ(slot.Take(false, kHang), FrameSlot::Taken::kSame);
  EXPECT_TRUE(FrontIs(slot, 30));
}

TEST(FrameSlot, ProducerNeverWritesIntoTheFrontFrame) {
  FrameSlot slot(4, 3);
  for (int round = 0; round < 5; ++round) {
    Fill(slot, uint8_t(40 + round));
    slot.Publish();
    ASSERT_EQ(slot.Take(false, kHang), FrameSlot::Taken::kFresh);
    // The producer goes on with its next frame, unpublished.
    Fill(slot, 200);
    ASSERT_TRUE(FrontIs(slot, uint8_t(40 + round))) << "round " << round;
    Fill(slot, 201);
    slot.Publish();
    ASSERT_TRUE(FrontIs(slot, uint8_t(40 + round))) << "round " << round;
    ASSERT_EQ(slot.Take(false, kHang), FrameSlot::Taken::kFresh);
    ASSERT_TRUE(FrontIs(slot, 201));
  }
}

TEST(FrameSlot, LostSourceGivesGreyAtOnceEvenWhenWaitingForFresh) {
  FrameSlot slot(4, 3);
  Fill(slot, 77);
  slot.Publish();
  ASSERT_EQ(slot.Take(true, kHang), FrameSlot::Taken::kFresh);
  slot.PublishLost();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(slot.Take(true, kHang), FrameSlot::Taken::kGrey);
  EXPECT_EQ(slot.Take(false, kHang), FrameSlot::Taken::kGrey);
  EXPECT_LT(std::chrono::steady_clock::now() - before, kHang / 2);
  EXPECT_TRUE(FrontIs(slot, kGreyLevel));
  // Back again.
  Fill(slot, 99);
  slot.Publish();
  EXPECT_EQ(slot.Take(true, kHang), FrameSlot::Taken::kFresh);
  EXPECT_TRUE(FrontIs(slot, 99));
}

TEST(FrameSlot, WaitTakenReturnsOnceTakenAndFalseAfterShutdown) {
  FrameSlot slot(4, 3);
  EXPECT_TRUE(slot.WaitTaken());  // nothing published yet
  Fill(slot, 5);
  slot.Publish();
  slot.Take(false, kHang);
  EXPECT_TRUE(slot.WaitTaken());
  Fill(slot, 6);
  slot.Publish();
  slot.Shutdown();
  EXPECT_FALSE(slot.WaitTaken());
  // Waits after shutdown return at once.
  EXPECT_EQ(slot.Take(true, kHang), FrameSlot::Taken::kFresh);
  EXPECT_NE(slot.Take(true, kHang), FrameSlot::Taken::kFresh);
}

}  // namespace
}  // namespace lensmod
