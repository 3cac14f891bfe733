// A viewer's browser (headless Chromium) on the live view: the real oculix
// with our camera module on its demo scene and a scripted motion module,
// the real Porthaven streaming /live.mjpg on a loopback port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundProgram;
using testing::TestFolder;

// One field of a flat JSON line, as text.
std::string Field(const std::string& json, const std::string& name) {
  const std::regex pattern("\"" + name + "\":(\"([^\"]*)\"|([-0-9a-z]+))");
  std::smatch match;
  if (!std::regex_search(json, match, pattern)) return "<missing>";
  return match[2].matched ? match[2].str() : match[3].str();
}

TEST(LiveViewInBrowser, ThePictureMovesAndThePageTurnsRedAtAnAlarm) {
  const fs::path driver = fs::path(OCULIX_SOURCE_DIR) / "tests/browser";
  ASSERT_TRUE(fs::exists(driver / "node_modules/playwright-core"))
      << "run scripts/install-deps (it installs the browser driver)";
  TestFolder folder;
  testing::MakeInstallation(folder, "good");
  // Our camera module on its moving demo scene; the motion module stays
  // the scripted fake, so that the test says when the alarm comes.
  fs::copy_file(std::string(OCULIX_BINARY_DIR) + "/lensmod/Lensmod.so",
                folder.path() + "/Lensmod.so",
                fs::copy_options::overwrite_existing);
  std::optional<testing::RealPorthaven> porthaven(folder);
  const int port = testing::FreeLoopbackPort();
  folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1," + std::to_string(port) +
                                 ")\nSOUND(OFF)\n");
  folder.Write("sums", "0");
  auto environment = testing::InstallationEnvironment(
      folder,
      {"LENSMOD_SOURCE=demo", "FAKE_SUMS_FILE=" + folder.path() + "/sums"});
  BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                           environment);
  ASSERT_TRUE(oculix.WaitForOutput("Starting up server-loop\n", 120))
      << oculix.Output() << oculix.Errors();
  ASSERT_TRUE(testing::WaitUntil([&] {
    return folder.Exists("Porthaven/Porthaven.pid");
  })) << "the web server did not start";

  BackgroundProgram browser(
      {"/usr/bin/env", "node", (driver / "live.mjs").string(),
       "http://127.0.0.1:" + std::to_string(port) + "/live.html",
       folder.path() + "/alarm-raised"},
      folder.path(), {});
  ASSERT_TRUE(browser.WaitForOutput("}\n", 120)) << browser.Errors();
  const std::string calm = testing::Lines(browser.Output())[0];
  EXPECT_EQ(Field(calm, "moving"), "true") << calm;
  EXPECT_EQ(Field(calm, "width"), "640") << calm;
  EXPECT_EQ(Field(calm, "background"), "rgb(255, 255, 255)") << calm;

  // Movement: the page turns red without a reload.
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil([&] {
    return folder.Read("Porthaven/public_html/state.json")
               .find("\"alarm\":true") != std::string::npos;
  }));
  folder.Write("sums", "0");
  folder.Write("alarm-raised", "");
  ASSERT_EQ(browser.Wait(120), 0) << browser.Errors();
  const auto looks = testing::Lines(browser.Output());
  ASSERT_EQ(looks.size(), 2u) << browser.Output();
  EXPECT_EQ(Field(looks[1], "background"), "rgb(255, 0, 0)") << looks[1];

  folder.Write("closeoculixfile", "");
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0);
}

}  // namespace
}  // namespace oculix
