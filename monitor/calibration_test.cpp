#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/monitor.h"
#include "tests/support/core_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kRefusal =
    "Oculix cannot establish a movement free view , possible solutions , you "
    "are standing in front of the camera and moving , increase room "
    "lightning , increase video movement threshold ";

class CalibrationTest : public testing::CoreFixture {
 protected:
  // Calibrates the fixture's monitor, or `other` when given.
  bool Calibrate(Monitor* other = nullptr) {
    Monitor& m = other != nullptr ? *other : monitor;
    EXPECT_TRUE(m.PrepareFrames());
    EXPECT_TRUE(m.BindModules());
    ConsoleCapture capture;
    const bool armed = m.CalibrateView();
    console = capture.Finish();
    return armed;
  }

  int SoundsOf(const std::string& path) const {
    return static_cast<int>(std::count_if(
        platform.sounds.begin(), platform.sounds.end(),
        [&](const testing::SoundCall& s) { return s.path == path; }));
  }

  int Beeps() const {
    return static_cast<int>(testing::CountOf(console, "Beep "));
  }

  std::string console;
};

struct JudgementCase {
  const char* sums;  // one per judged pass; the warm-up reads none
  bool armed;
  int movingPasses;
};

class CalibrationJudgementTest
    : public CalibrationTest,
      public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(CalibrationJudgementTest, ArmsWithAtMost30MovingPassesOf50) {
  const auto& c = GetParam();
  ScriptSums(c.sums);
  EXPECT_EQ(Calibrate(), c.armed);
  // Each moving pass plays the cue to its end, synchronously.
  EXPECT_EQ(SoundsOf("Sounds/clear_viewpoint.wav"), c.movingPasses);
  for (const auto& sound : platform.sounds) {
    if (sound.path == "Sounds/clear_viewpoint.wav") {
      EXPECT_EQ(sound.flags, 0x20000u);
    }
  }
  if (c.armed) {
    EXPECT_THAT(console, HasSubstr("Security is now active!\n"));
    EXPECT_TRUE(platform.messageBoxes.empty());
  } else {
    EXPECT_THAT(console, Not(HasSubstr("Security is now active!")));
    EXPECT_THAT(platform.messageBoxes, ::testing::ElementsAre(kRefusal));
    EXPECT_THAT(platform.events,
                ::testing::Contains(std::string("box |") + kRefusal));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CalibrationJudgementTest,
    ::testing::Values(JudgementCase{"0", true, 0},
                      JudgementCase{"100000*30,0", true, 30},
                      JudgementCase{"100000*31,0", false, 31},
                      JudgementCase{"0*19,100000*31", false, 31},
                      // A sum equal to the threshold (9216) is no movement.
                      JudgementCase{"9216", true, 0},
                      JudgementCase{"9217", false, 50}),
    [](const ::testing::TestParamInfo<JudgementCase>& info) {
      return "Case" + std::to_string(info.index) +
             (info.param.armed ? "Arms" : "Refuses");
    });

TEST_F(CalibrationTest, WarmUpCapturesTenFramesWithoutReadingTheSum) {
  ScriptSums("0");
  Calibrate();
  const auto calls = ModuleCalls();
  const auto firstRead =
      std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
        return call.rfind("Motiscope_Get_Difference_Sum", 0) == 0;
      });
  EXPECT_EQ(std::count(calls.begin(), firstRead, std::string("FastSnap")), 11);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) {
                            return call.rfind("Motiscope_Get_Difference_Sum",
                                              0) == 0;
                          }),
            50);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), std::string("FastSnap")),
            60);
  EXPECT_THAT(console, ::testing::StartsWith(
                           "You have 5 seconds to clear the viewpoint of the "
                           "camera.. \n"));
  // 10 pauses of 5 ms, then 50 of 100 ms.
  EXPECT_EQ(platform.pausedMs, 10u * 5u + 50u * 100u);
}

TEST_F(CalibrationTest, BeepsAtMostOncePerSecond) {
  struct Case {
    uint32_t startTick;
    int beeps;
  };
  // Passes come every 100 ms; a beep needs more than 1000 ms since the last.
  const Case cases[] = {
      {1000000, 5},  // at passes 1, 12, 23, 34, 45
      {0, 4},        // just booted: "never" is tick 0, so the first waits
      {0xFFFFFFFFu - 2000u, 5},  // the tick wraps during calibration
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startTick);
    ScriptSums("0");
    platform.clock = c.startTick;
    platform.sounds.clear();
    Monitor fresh(platform);
    Calibrate(&fresh);
    EXPECT_EQ(Beeps(), c.beeps);
    EXPECT_EQ(SoundsOf("Sounds/blip.wav"), c.beeps);
  }
}

TEST_F(CalibrationTest, SecurityLineFollowsTheLastBeepOnItsLine) {
  ScriptSums("0");
  Calibrate();
  EXPECT_THAT(console, HasSubstr("Beep Security is now active!\n"));
}

}  // namespace
}  // namespace oculix
