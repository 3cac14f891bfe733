// A clip as every browser plays it (H.264 in MP4, its index first), served
// by the real Porthaven on a loopback port to headless Chromium, which
// fetches video in byte ranges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "porthaven/testing/http_test_client.h"
#include "porthaven/testing/porthaven_process.h"
#include "tests/support/test_folder.h"

namespace porthaven::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;

TEST(PorthavenClipInBrowser, PlaysAnMp4ServedInRanges) {
  const fs::path driver = fs::path(OCULIX_SOURCE_DIR) / "tests/browser";
  ASSERT_TRUE(fs::exists(driver / "node_modules/playwright-core"))
      << "run scripts/install-deps (it installs the browser driver)";
  PorthavenInstall install;
  // Three seconds of the test pattern, as a camera's clip would be.
  const auto made = oculix::testing::RunProgram(
      {"/usr/bin/env", "ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
       "testsrc=duration=3:size=320x240:rate=10", "-c:v", "libx264", "-pix_fmt",
       "yuv420p", "-movflags", "+faststart", "-y",
       install.Path("public_html/clip.mp4")},
      install.top(), {}, 120);
  ASSERT_EQ(made.exitCode, 0) << made.err;
  install.Write("public_html/play.html",
                "<!DOCTYPE html><html><body>"
                "<video src=\"clip.mp4\" muted playsinline></video>"
                "</body></html>");
  const int port = FreePort();
  PorthavenProcess porthaven(install, {"127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(porthaven.serving()) << porthaven.Wait().err;

  const auto played = oculix::testing::RunProgram(
      {"/usr/bin/env", "node", (driver / "play.mjs").string(),
       "http://127.0.0.1:" + std::to_string(port) + "/play.html"},
      install.top(), {}, 180);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const std::string seen = played.out;
  EXPECT_THAT(seen, HasSubstr("\"status\":200,"));
  EXPECT_THAT(seen, AnyOf(HasSubstr("\"how\":\"ended\""),
                          HasSubstr("\"how\":\"played\"")));
  EXPECT_THAT(seen, HasSubstr("\"error\":0"));
  // Every answer the player got for the clip was a part.
  std::smatch clip;
  ASSERT_TRUE(std::regex_search(seen, clip, std::regex("\"clip\":\\[(.*)\\]")))
      << seen;
  const std::string fetched = clip[1].str();
  const std::regex status("\"status\":(\\d+)");
  int parts = 0;
  for (std::sregex_iterator it(fetched.begin(), fetched.end(), status), end;
       it != end; ++it) {
    EXPECT_EQ((*it)[1].str(), "206") << seen;
    ++parts;
  }
  EXPECT_GE(parts, 1) << seen;
}

}  // namespace
}  // namespace porthaven::testing
