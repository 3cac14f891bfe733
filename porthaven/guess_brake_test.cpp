/*
 * Drives the brake with a clock that reads now_, so the tests move time by hand and check exact
 * waits without sleeping. They cover the doubling up to its bound, the two ways a series ends, and
 * a clock that wraps past zero.
 */
#include "porthaven/guess_brake.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

class GuessBrakeTest : public ::testing::Test {
 protected:
  std::uint64_t now_ = 5000;
  GuessBrake brake_{[this] { return now_; }};
};

TEST_F(GuessBrakeTest, FewWrongPasswordsAreFreeThenWaitsDouble) {
  for (int i = 1; i < GuessBrake::kFreeGuesses; ++i) {
    EXPECT_EQ(brake_.Wrong("10.0.0.7"), 0u);
    EXPECT_EQ(brake_.WaitFor("10.0.0.7"), 0u);
  }
  EXPECT_EQ(brake_.Wrong("10.0.0.7"), 1000u);
  EXPECT_EQ(brake_.WaitFor("10.0.0.7"), 1000u);
  now_ += 400;
  EXPECT_EQ(brake_.WaitFor("10.0.0.7"), 600u);
  EXPECT_EQ(brake_.WaitFor("10.0.0.8"), 0u);  // other addresses are not held
  now_ += 600;
  EXPECT_EQ(brake_.WaitFor("10.0.0.7"), 0u);
  EXPECT_EQ(brake_.Wrong("10.0.0.7"), 2000u);
  now_ += 2000;
  EXPECT_EQ(brake_.Wrong("10.0.0.7"), 4000u);
  // These bring the count from 7 to 27, past the cap of 16 doublings, and the wait still stays at
  // the bound.
  for (int i = 0; i < 20; ++i) brake_.Wrong("10.0.0.7");
  EXPECT_EQ(brake_.WaitFor("10.0.0.7"), GuessBrake::kLongestWaitMs);
}

TEST_F(GuessBrakeTest, ARightPasswordOrQuietTimeEndsTheSeries) {
  for (int i = 0; i < GuessBrake::kFreeGuesses; ++i) brake_.Wrong("a");
  for (int i = 0; i < GuessBrake::kFreeGuesses; ++i) brake_.Wrong("b");
  ASSERT_GT(brake_.WaitFor("a"), 0u);
  brake_.Right("a");
  EXPECT_EQ(brake_.WaitFor("a"), 0u);
  EXPECT_EQ(brake_.Wrong("a"), 0u);  // free guesses again

  // The limit is compared strictly, so it takes one millisecond more than kForgetMs to end the
  // series.
  now_ += GuessBrake::kForgetMs + 1;
  EXPECT_EQ(brake_.WaitFor("b"), 0u);
  EXPECT_EQ(brake_.Wrong("b"), 0u);
}

TEST_F(GuessBrakeTest, WorksAcrossTheClockWrapping) {
  now_ = ~std::uint64_t{0} - 300;
  for (int i = 0; i < GuessBrake::kFreeGuesses; ++i) brake_.Wrong("a");
  now_ += 500;  // wrapped
  // The wait ends at 699 after the wrap and the clock now reads 199, which leaves 500.
  EXPECT_EQ(brake_.WaitFor("a"), 500u);
}

}  // namespace
}  // namespace porthaven
