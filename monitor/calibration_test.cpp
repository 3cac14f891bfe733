#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "monitor/monitor.h"
#include "tests/fakes/fake_script.h"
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

// Never armed on a blind camera: calibration waits for the camera's first
// real picture, says once why after a moment, and judges real pictures
// only.
struct BlindCase {
  const char* name;
  const char* source;  // one entry per FastSnap
  bool told;           // the wait lasted long enough to be said
  int restarts;        // InitMotiscope calls after the start-up's
  const char* lost;    // said when the picture was lost during calibration
};

class BlindCameraTest : public CalibrationTest,
                        public ::testing::WithParamInterface<BlindCase> {};

TEST_P(BlindCameraTest, CalibratesOnlyOnRealPictures) {
  const BlindCase& c = GetParam();
  ScriptSums("0");
  ScriptSource(c.source,
               "http://cam/video.mjpg answers 401 Unauthorized: "
               "check the user and password");
  ConsoleCapture errors(2);
  EXPECT_TRUE(Calibrate());
  const std::string told = errors.Finish();

  std::string expected;
  if (c.told) {
    expected +=
        "oculix: waiting for the camera's first picture before calibrating: "
        "http://cam/video.mjpg answers 401 Unauthorized: check the user and "
        "password\n";
  }
  expected += c.lost;
  EXPECT_EQ(told, expected);
  // Viewers see the stopped picture while a blind camera keeps it unarmed.
  EXPECT_EQ(CountOf("copy stopped.jpg Porthaven/public_html/cap.jpg"),
            c.told ? 1 : 0);
  // Each calibration starts with its line, once the camera gives pictures.
  EXPECT_EQ(testing::CountOf(console,
                             "You have 5 seconds to clear the "
                             "viewpoint of the camera.. \n"),
            std::string(c.lost).empty() ? 1u : 2u);
  EXPECT_THAT(console, ::testing::StartsWith("You have 5 seconds"));
  EXPECT_EQ(testing::CountOf(console, "Security is now active!"), 1u);

  // The model starts again from the first real picture after grey frames,
  // before that frame reaches it; and the judged frames are all real.
  const auto calls = ModuleCalls();
  int restarts = 0;
  bool real = true;
  size_t snaps = 0;
  const std::vector<bool> script = ExpandScript<bool>(
      c.source, [](const std::string& value) { return value == "1"; });
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "FastSnap") {
      const bool now = script[std::min(snaps, script.size() - 1)];
      ++snaps;
      if (now && !real) {
        ++restarts;
        ASSERT_LT(i + 1, calls.size());
        EXPECT_EQ(calls[i + 1], "InitMotiscope 640 480")
            << "after snap " << snaps;
      }
      real = now;
    }
    if (calls[i].rfind("Motiscope_Get_Difference_Sum", 0) == 0) {
      EXPECT_TRUE(real) << "a grey frame was judged, after snap " << snaps;
    }
  }
  EXPECT_EQ(restarts, c.restarts);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) {
                            return call.rfind("InitMotiscope", 0) == 0;
                          }),
            1 + c.restarts);
  EXPECT_TRUE(platform.messageBoxes.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BlindCameraTest,
    ::testing::Values(
        // Passes of the wait are 100 ms apart; a wait over 3 s is said.
        BlindCase{"a_camera_that_answers_401_then_works", "0*100,1", true, 1,
                  ""},
        BlindCase{"a_camera_slow_to_give_its_first_picture", "0*20,1", false, 1,
                  ""},
        BlindCase{"a_camera_with_pictures_at_once", "1", false, 0, ""},
        BlindCase{"a_picture_lost_during_calibration", "1*30,0*60,1", false, 1,
                  "\noculix: the camera lost its picture during calibration "
                  "(http://cam/video.mjpg answers 401 Unauthorized: check the "
                  "user and password); calibration starts again when it is "
                  "back\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// An older camera module without the export: every frame is a picture.
TEST_F(CalibrationTest, AModuleWithoutTheSourceStateGivesPicturesAlways) {
  UseModules("no_Lensmod_SourceState");
  ScriptSums("0");
  ScriptSource("0");  // would be grey, if the module could say so
  ConsoleCapture errors(2);
  EXPECT_TRUE(Calibrate());
  EXPECT_EQ(errors.Finish(), "");
  const auto calls = ModuleCalls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(),
                       std::string("InitMotiscope 640 480")),
            1);
}

// The wait has no end of its own: a stop request or oculixstop's close file
// ends it, and nothing is judged.
TEST_F(CalibrationTest, AWaitForAPictureEndsAtAStop) {
  for (const bool byFile : {false, true}) {
    SCOPED_TRACE(byFile ? "close file" : "stop request");
    ScriptSums("0");
    ScriptSource("0");
    Monitor fresh(platform);
    platform.stopRequested = false;
    platform.onPause = [&](testing::FakePlatform& p, uint32_t) {
      if (p.clock < 1000000 + 60000) return;
      if (byFile) {
        folder.Write("closeoculixfile", "");
      } else {
        p.stopRequested = true;
      }
    };
    ConsoleCapture errors(2);
    EXPECT_FALSE(Calibrate(&fresh));
    errors.Finish();
    EXPECT_EQ(console, "");
    EXPECT_EQ(fresh.state().closeRequested, byFile);
    EXPECT_FALSE(folder.Exists("closeoculixfile"));
    EXPECT_TRUE(platform.messageBoxes.empty());
    platform.clock = 1000000;
  }
}

}  // namespace
}  // namespace oculix
