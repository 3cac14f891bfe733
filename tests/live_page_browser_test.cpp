// A viewer's browser (headless Chromium) watching the live page that the
// real oculix writes and the real Porthaven serves on a loopback port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundProgram;
using ::testing::HasSubstr;
using testing::TestFolder;

constexpr const char* kWhite = "rgb(255, 255, 255)";
constexpr const char* kRed = "rgb(255, 0, 0)";

// One field of a flat JSON line: a string or a number, as text.
std::string Field(const std::string& json, const std::string& name) {
  const std::regex pattern("\"" + name + "\":(\"([^\"]*)\"|(-?[0-9]+))");
  std::smatch match;
  if (!std::regex_search(json, match, pattern)) return "<missing>";
  return match[2].matched ? match[2].str() : match[3].str();
}

class LivePageInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path driver = fs::path(OCULIX_SOURCE_DIR) / "tests/browser";
    ASSERT_TRUE(fs::exists(driver / "node_modules/playwright-core"))
        << "run scripts/install-deps (it installs the browser driver)";
    testing::MakeInstallation(folder, "good");
    porthaven.emplace(folder);
    port = testing::FreeLoopbackPort();
    folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1," + std::to_string(port) +
                                   ")\nREFRESHTIME(5000)\n");
    folder.Write("sums", "0");
  }

  void TearDown() override { porthaven.reset(); }

  // Looks at the page; with a `reloadFlag`, looks again once the page
  // reloaded itself after that file appeared.
  std::unique_ptr<BackgroundProgram> Browse(
      const std::string& reloadFlag = {}) {
    std::vector<std::string> argv = {
        "/usr/bin/env", "node",
        std::string(OCULIX_SOURCE_DIR) + "/tests/browser/look.mjs", Url()};
    if (!reloadFlag.empty()) {
      argv.push_back("--reload-when");
      argv.push_back(reloadFlag);
    }
    return std::make_unique<BackgroundProgram>(argv, folder.path(),
                                               std::vector<std::string>{});
  }

  std::string Url() const {
    return "http://127.0.0.1:" + std::to_string(port) + "/";
  }

  std::string Page() const {
    return folder.Read("Porthaven/public_html/index.html");
  }

  TestFolder folder;
  std::optional<testing::RealPorthaven> porthaven;
  int port = 0;
};

TEST_F(LivePageInBrowser, ShowsTheSnapshotReloadsAndTurnsRedThenWhite) {
  auto environment = testing::InstallationEnvironment(folder);
  environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
  BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                           environment);
  ASSERT_TRUE(oculix.WaitForOutput("JPEG write ok\n", 60))
      << oculix.Output() << oculix.Errors();
  ASSERT_TRUE(testing::WaitUntil([&] {
    return folder.Exists("Porthaven/Porthaven.pid");
  })) << "the web server did not start";

  // A calm view: white, with the camera's picture at its full size.
  auto browser = Browse(folder.path() + "/alarm-raised");
  ASSERT_TRUE(browser->WaitForOutput("}\n", 120)) << browser->Errors();
  const std::string calm = testing::Lines(browser->Output())[0];
  EXPECT_EQ(Field(calm, "status"), "200");
  EXPECT_EQ(Field(calm, "background"), kWhite);
  EXPECT_EQ(Field(calm, "imageWidth"), "640");
  EXPECT_EQ(Field(calm, "imageHeight"), "480");
  EXPECT_EQ(Field(calm, "refresh"), "5; url=index.html");

  // Movement: the page on disk turns red; the open page follows at its
  // next reload without anyone touching the browser.
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return Page().find("#FF0000") != std::string::npos; }));
  folder.Write("sums", "0");
  folder.Write("alarm-raised", "");
  EXPECT_EQ(browser->Wait(120), 0) << browser->Errors();
  const auto looks = testing::Lines(browser->Output());
  ASSERT_EQ(looks.size(), 2u) << browser->Output();
  EXPECT_THAT(Field(looks[1], "reloaded"), HasSubstr("/index.html"));
  EXPECT_EQ(Field(looks[1], "background"), kRed);
  EXPECT_EQ(Field(looks[1], "imageWidth"), "640");

  // The stop file clears the alarm: white again.
  folder.Write("stopoculixfile", "");
  ASSERT_TRUE(
      testing::WaitUntil([&] { return !folder.Exists("stopoculixfile"); }));
  // The file goes as it is taken; the white page follows a moment later.
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return Page().find("#FFFFFF") != std::string::npos; }));
  auto again = Browse();
  ASSERT_EQ(again->Wait(120), 0) << again->Errors();
  EXPECT_EQ(Field(testing::Lines(again->Output())[0], "background"), kWhite);

  folder.Write("closeoculixfile", "");
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0);
}

// The alarm record's page on a phone, JavaScript off: every thumbnail
// arrives, and the page fits the screen.
TEST_F(LivePageInBrowser, AlarmPageShowsEveryThumbnailOnAPhone) {
  folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1," + std::to_string(port) +
                                 ")\nSOUND(OFF)\n");
  auto environment = testing::InstallationEnvironment(folder);
  environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
  BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                           environment);
  ASSERT_TRUE(oculix.WaitForOutput("Starting up server-loop\n", 60))
      << oculix.Output() << oculix.Errors();
  ASSERT_TRUE(testing::WaitUntil([&] {
    return folder.Exists("Porthaven/Porthaven.pid");
  })) << "the web server did not start";

  // A continuing alarm: a picture a second.
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::CountOf(folder.Read("Porthaven/public_html/alarms.html"),
                            "<img ") >= 3;
  }));
  folder.Write("sums", "0");
  folder.Write("closeoculixfile", "");
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0);
  const size_t pictures = testing::CountOf(
      folder.Read("Porthaven/public_html/alarms.html"), "<img ");

  BackgroundProgram browser(
      {"/usr/bin/env", "node",
       std::string(OCULIX_SOURCE_DIR) + "/tests/browser/alarms.mjs",
       Url() + "alarms.html"},
      folder.path(), {});
  ASSERT_EQ(browser.Wait(120), 0) << browser.Errors();
  const std::string look = testing::Lines(browser.Output()).at(0);
  EXPECT_EQ(Field(look, "status"), "200");
  EXPECT_EQ(Field(look, "thumbnails"), std::to_string(pictures));
  EXPECT_EQ(Field(look, "loaded"), std::to_string(pictures));
  EXPECT_EQ(Field(look, "naturalWidth"), "640");
  EXPECT_EQ(Field(look, "naturalHeight"), "480");
  EXPECT_EQ(Field(look, "fitsWidth"), "1") << look;
  EXPECT_EQ(Field(look, "scripts"), "0");
}

}  // namespace
}  // namespace oculix
