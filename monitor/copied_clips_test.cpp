// Alarm clips that the camera module copies from the camera's own video.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "monitor/monitor.h"
#include "publish/alarm_time.h"
#include "tests/support/core_fixture.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;

class CopiedClipsTest : public testing::CoreFixture {
 protected:
  CopiedClipsTest() { fs::create_directories("Porthaven/public_html"); }
  ~CopiedClipsTest() override { unsetenv("FAKE_RECORD_CLIP"); }

  // Ten seconds of the loop's frames, then an alarm; the clip path that
  // the alarm's clip has, and what the camera module was asked.
  struct Outcome {
    size_t framesKept = 0;
    std::string clip;
    std::vector<std::string> asked;
  };
  Outcome Run(const char* copies) {
    setenv("FAKE_RECORD_CLIP", copies, 1);
    UseModules("copying_camera");
    ScriptSums("100000");
    StartCore();
    Outcome outcome;
    for (int cycle = 0; cycle < 100; ++cycle) {
      monitor.CaptureFrame();
      monitor.RememberFrame();
      platform.clock += 100;
    }
    monitor.memory()->Flush();
    outcome.framesKept = monitor.memory()->recent().frames();
    monitor.CaptureFrame();
    EXPECT_TRUE(monitor.MovementSeen());
    testing::ConsoleCapture console;
    monitor.RespondToAlarm();
    console.Finish();
    // The clip that holds the alarm, as a later alarm is told.
    outcome.clip = monitor.clips()->AlarmSeen("later", platform.TickMs());
    for (const std::string& call : ModuleCalls()) {
      if (call.rfind("Lensmod_RecordClip ", 0) == 0)
        outcome.asked.push_back(call);
    }
    return outcome;
  }
};

// The alarm's picture name, as MP4, in the alarm folder; 5 s before, 10 s
// after, 2 minutes at most.
const std::regex kAsked(
    R"(Lensmod_RecordClip (/.*/Porthaven/public_html/alarms/\d{8}-\d{6}-\d{3})\.mp4 5000 10000 120000)");

TEST_F(CopiedClipsTest, ACameraThatCopiesWritesTheClipAndNoFramesAreKept) {
  const Outcome outcome = Run("1");
  EXPECT_EQ(outcome.framesKept, 0u);
  // The alarm, then the later alarm that extends its clip.
  ASSERT_EQ(outcome.asked.size(), 2u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(outcome.asked[0], match, kAsked))
      << outcome.asked[0];
  EXPECT_EQ(outcome.asked[1], outcome.asked[0]);
  EXPECT_EQ(outcome.clip, match[1].str() + kCopiedClipSuffix);
}

TEST_F(CopiedClipsTest, ACameraThatCannotCopyLeavesTheClipToOculix) {
  const Outcome outcome = Run("0");
  EXPECT_GT(outcome.framesKept, 0u);
  ASSERT_FALSE(outcome.asked.empty());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(outcome.asked[0], match, kAsked))
      << outcome.asked[0];
  EXPECT_EQ(outcome.clip, match[1].str() + kAlarmClipSuffix);
}

}  // namespace
}  // namespace oculix
