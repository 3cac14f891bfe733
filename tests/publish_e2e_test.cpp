// The real oculix in a temporary installation with the generated picture
// and sounds: the alarm is heard (SDL's "disk" driver records what is
// played), the page turns red, and the snapshot is a real picture.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>

#include "tests/support/installation.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundProgram;
using testing::TestFolder;

constexpr size_t kBytesPerSecond = 44100 * 2 * 2;  // 16-bit stereo

using testing::WaitUntil;

size_t LoudFrames(const std::string& recording) {
  size_t loud = 0;
  for (size_t at = 0; at + 4 <= recording.size(); at += 4) {
    int16_t left = 0;
    std::memcpy(&left, recording.data() + at, 2);
    if (std::abs(left) > 2000) ++loud;
  }
  return loud;
}

// Width and height of a JPEG file, 0 when it does not decode.
std::pair<uint32_t, uint32_t> JpegSize(const std::string& path) {
  const auto picture = testing::DecodeJpeg(path);
  return {picture.width, picture.height};
}

TEST(PublishEndToEnd, AlarmIsHeardAndThePageTurnsRed) {
  TestFolder folder;
  testing::MakeInstallation(folder, "good");
  const fs::path assets = fs::path(OCULIX_BINARY_DIR) / "assets";
  fs::copy(assets, folder.path(),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string recording = folder.path() + "/played.raw";

  // Still for calibration and the first cycles, then movement for good.
  BackgroundProgram oculix(
      {folder.path() + "/oculix"}, folder.path(),
      testing::InstallationEnvironment(
          folder, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + recording,
                   "FAKE_SUMS=0*55,100000"}));
  ASSERT_TRUE(oculix.WaitForOutput("JPEG write ok\n")) << oculix.Output();
  EXPECT_EQ(JpegSize(folder.path() + "/Porthaven/public_html/cap.jpg"),
            std::make_pair(640u, 480u));

  ASSERT_TRUE(WaitUntil([&] {
    return folder.Read("Porthaven/public_html/index.html").find("#FF0000") !=
           std::string::npos;
  }));
  // Let the siren sound for two of its rounds; the device records at the
  // pace of real playback.
  const size_t start = fs::file_size(recording);
  ASSERT_TRUE(WaitUntil(
      [&] { return fs::file_size(recording) > start + 2 * kBytesPerSecond; }));

  EXPECT_EQ(testing::RunInstalled(folder, "oculixstop").exitCode, 0);
  EXPECT_EQ(oculix.Wait(), 0) << oculix.Output() << oculix.Errors();
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            folder.Read("stopped.jpg"));
  // The siren sounded for two seconds at least, while every cycle asked for
  // it again.
  EXPECT_GT(LoudFrames(folder.Read("played.raw")), 2u * 44100u * 3 / 4);
}

// A frame of no pixels can never be captured or alarm: the operator is told
// and the monitor runs at 640x480.
TEST(PublishEndToEnd, ZeroSizeCaptureIsToldAndReplaced) {
  TestFolder folder;
  testing::MakeInstallation(folder, "good");
  folder.Write("oculix.ini", "VIDEOSIZE(0,0)\r\nREFRESHTIME(5000)\r\n");
  folder.Write("Porthaven/public_html/cap.jpg", "the last good picture");
  BackgroundProgram oculix(
      {folder.path() + "/oculix"}, folder.path(),
      testing::InstallationEnvironment(folder, {"FAKE_SUMS=0"}));
  ASSERT_TRUE(oculix.WaitForOutput("Writing JPEG File ok\n"))
      << oculix.Output();
  EXPECT_EQ(JpegSize(folder.path() + "/Porthaven/public_html/cap.jpg"),
            std::make_pair(640u, 480u));
  EXPECT_NE(oculix.Errors().find("oculix: oculix.ini line 1: a frame of 0x0 "
                                 "cannot be captured"),
            std::string::npos)
      << oculix.Errors();

  testing::RunInstalled(folder, "oculixstop");
  EXPECT_EQ(oculix.Wait(), 0) << oculix.Output() << oculix.Errors();
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            "the stopped picture");
}

}  // namespace
}  // namespace oculix
