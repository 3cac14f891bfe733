// The demo scene's alarms, each with a clip that a viewer's browser
// (headless Chromium) plays from the alarm page that the real Porthaven
// serves on a loopback port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/support/clip_frames.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The stems of the files ending in `suffix` in `folder`.
std::set<std::string> Stems(const fs::path& folder, const std::string& suffix) {
  std::set<std::string> stems;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      stems.insert(name.substr(0, name.size() - suffix.size()));
    }
  }
  return stems;
}

TEST(AlarmClipsInBrowser, EachDemoAlarmHasAClipThatPlays) {
  const fs::path driver = fs::path(OCULIX_SOURCE_DIR) / "tests/browser";
  ASSERT_TRUE(fs::exists(driver / "node_modules/playwright-core"))
      << "run scripts/install-deps (it installs the browser driver)";
  testing::TestFolder folder;
  testing::MakeInstallation(folder, "real");
  const testing::RealPorthaven porthaven(folder);
  const int port = testing::FreeLoopbackPort();
  folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1," + std::to_string(port) +
                                 ")\nSOUND(OFF)\n");
  auto environment = testing::InstallationEnvironment(folder);
  environment.push_back("LENSMOD_SOURCE=demo");
  // Walks 45 s apart: two walks cannot merge into one clip however slowly a
  // busy machine sees them end.
  environment.push_back("LENSMOD_DEMO_WALKS_EVERY=45");
  testing::BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                                    environment);
  ASSERT_TRUE(oculix.WaitForOutput("Security is now active!\n", 60))
      << oculix.Output() << oculix.Errors();

  // The figure walks in every 45 s from 20 s on; a clip is complete 10 s
  // after it has left. Two walks, two clips (the bound only ends a broken
  // run).
  const fs::path alarms =
      fs::path(folder.path()) / "Porthaven/public_html/alarms";
  ASSERT_TRUE(
      testing::WaitUntil([&] { return Stems(alarms, ".mp4").size() >= 2; },
                         std::chrono::seconds(300)))
      << oculix.Errors();
  const auto stop = testing::RunProgram({folder.path() + "/oculixstop"},
                                        folder.path(), environment);
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0) << oculix.Errors();
  EXPECT_EQ(oculix.Errors(), "");

  // Each clip lies beside the alarm's picture of the same name, and starts
  // in the calm room: the figure comes later.
  // Each is H.264 that phones play, its index before its frames.
  const std::set<std::string> clips = Stems(alarms, ".mp4");
  const std::set<std::string> pictures = Stems(alarms, ".jpg");
  ASSERT_GE(clips.size(), 2u);
  for (const std::string& stem : clips) {
    EXPECT_TRUE(pictures.count(stem)) << stem;
    const std::string path = (alarms / (stem + ".mp4")).string();
    EXPECT_TRUE(testing::IndexFirst(path)) << testing::BoxesText(path);
    const testing::ClipFrames clip = testing::DecodeClip(path);
    EXPECT_TRUE(clip.error.empty()) << clip.error;
    EXPECT_EQ(clip.codec, "h264") << stem;
    EXPECT_EQ(clip.profile, "Constrained Baseline") << stem;
    EXPECT_EQ(clip.pixelFormat, "yuv420p") << stem;
    EXPECT_EQ(clip.width % 2, 0u) << stem;
    EXPECT_EQ(clip.height % 2, 0u) << stem;
    // About 10 frames a second, never more; a busy machine keeps fewer (the
    // frame memory skips what its worker cannot take at once), so below
    // only a clip of a few stills is wrong.
    EXPECT_GT(clip.frames.size(), clip.duration / 2) << stem;
    EXPECT_LT(clip.frames.size(), 11 * clip.duration + 1) << stem;
  }
  EXPECT_TRUE(Stems(alarms, ".mp4.tmp").empty());

  const std::string page = folder.Read("Porthaven/public_html/alarms.html");
  testing::BackgroundProgram browser(
      {"/usr/bin/env", "node", (driver / "clips.mjs").string(),
       "http://127.0.0.1:" + std::to_string(port) + "/alarms.html"},
      folder.path(), {});
  ASSERT_EQ(browser.Wait(180), 0) << browser.Errors();
  const std::string look = testing::Lines(browser.Output()).at(0);
  EXPECT_THAT(look, HasSubstr("\"status\":200"));
  EXPECT_THAT(look, HasSubstr("\"clips\":" + std::to_string(clips.size())));
  EXPECT_THAT(look, HasSubstr("\"played\":" + std::to_string(clips.size())));
  EXPECT_THAT(look, HasSubstr("\"posters\":" + std::to_string(clips.size())));
  // Each clip is one walk: 5 s before, the 4 s walk (seen a little shorter,
  // or longer on a busy machine), 10 s after; the 15 s around it are there
  // even for a walk that armed oculix saw only the end of. Two walks in one
  // clip would take over 60 s; oculix stops long before a third walk.
  std::smatch durations;
  ASSERT_TRUE(std::regex_search(look, durations,
                                std::regex("\"durations\":\\[([^\\]]*)\\]")))
      << look;
  const auto seconds = testing::Lines(
      std::regex_replace(durations[1].str(), std::regex(","), "\n"));
  EXPECT_EQ(seconds.size(), clips.size()) << look;
  for (const std::string& text : seconds) {
    EXPECT_GT(std::stod(text), 14.0) << look;
    EXPECT_LT(std::stod(text), 40.0) << look;
  }
}

}  // namespace
}  // namespace oculix
