// The monitoring loop with the fake modules and virtual time: snapshot
// refreshes that fail keep coming, and the loop ends only at the close file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "monitor/control_files.h"
#include "monitor/monitor.h"
#include "tests/support/core_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;

constexpr const char* kFolder = "Porthaven/public_html";
constexpr const char* kCapture = "Porthaven/public_html/cap.jpg";

class SnapshotLoopTest : public testing::CoreFixture {
 protected:
  // Runs the loop at `width` x `height`, never alarmed, for `ms` of virtual
  // time; returns the console.
  std::string RunLoopFor(uint32_t width, uint32_t height, uint32_t ms) {
    settings().captureWidth = width;
    settings().captureHeight = height;
    settings().resolutionRequest = ResolutionRequest{width, height};
    StartCore();
    monitor.state().absoluteThreshold = 0xFFFFFFFFu;
    const uint32_t end = platform.clock + ms;
    platform.onPause = [end](testing::FakePlatform& p, uint32_t) {
      if (p.clock >= end) std::ofstream(kCloseControlFile).put('\n');
    };
    ConsoleCapture console;
    ConsoleCapture errors(2);
    monitor.RunMonitoringLoop();
    errorText = errors.Finish();
    return console.Finish();
  }

  std::string errorText;
};

TEST_F(SnapshotLoopTest, ZeroSizeCaptureKeepsTheLoopRunning) {
  std::filesystem::create_directories(kFolder);
  const std::string out = RunLoopFor(0, 0, 35000);
  // At 0, 10, 20 and 30 seconds.
  EXPECT_EQ(testing::CountOf(out, "Empty JPEG image"), 4u) << out;
  EXPECT_FALSE(std::filesystem::exists(kCapture));
  EXPECT_EQ(testing::CountOf(errorText, "oculix: cannot write the snapshot"),
            1u)
      << errorText;
}

TEST_F(SnapshotLoopTest, MissingFolderKeepsTheLoopRunning) {
  const std::string out = RunLoopFor(64, 48, 25000);
  const std::string line =
      "Error opening output jpeg file Porthaven/public_html/cap.jpg\n!failed\n";
  EXPECT_EQ(testing::CountOf(out, line), 3u) << out;
  EXPECT_EQ(testing::CountOf(errorText, "No such file or directory"), 1u)
      << errorText;
}

TEST_F(SnapshotLoopTest, FailureIsToldAgainAfterARecovery) {
  // The folder appears after the first refresh and goes again later.
  platform.onPause = nullptr;
  settings().captureWidth = 64;
  settings().captureHeight = 48;
  settings().resolutionRequest = ResolutionRequest{64, 48};
  StartCore();
  monitor.state().absoluteThreshold = 0xFFFFFFFFu;
  const uint32_t start = platform.clock;
  platform.onPause = [start](testing::FakePlatform& p, uint32_t) {
    const uint32_t at = p.clock - start;
    if (at >= 5000 && at < 5050) std::filesystem::create_directories(kFolder);
    if (at >= 15000 && at < 15050) std::filesystem::remove_all(kFolder);
    if (at >= 35000) std::ofstream(kCloseControlFile).put('\n');
  };
  ConsoleCapture console;
  ConsoleCapture errors(2);
  monitor.RunMonitoringLoop();
  console.Finish();
  const std::string text = errors.Finish();
  EXPECT_EQ(testing::CountOf(text, "oculix: cannot write the snapshot"), 2u)
      << text;
}

}  // namespace
}  // namespace oculix
