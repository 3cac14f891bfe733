// The real oculix reads "oculix.ini" from its working folder at start-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform_names.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

TEST(SettingsEndToEndTest, PrintsKeyLinesInFileOrderThenTheNewThreshold) {
  testing::TestFolder folder;
  // Written as a Windows editor would, byte-order mark first, with one
  // line the program ignores and one indented by a tab.
  folder.Write("oculix.ini",
               "\xEF\xBB\xBFsound(off)\r\n"
               "VIDEOSIZE(320,240)\r\n"
               "LOCK\r\n"
               "REFRESHTIME(1000)\r\n"
               "ONLOCKEXECUTE(notify-send \"Alarm (garage)\",now)\r\n"
               "PORTHAVEN( 127.0.0.1 ,\t8080 )\r\n"
               "not a key\r\n"
               "\tVIDEODEVICE(2)\r\n"
               "VIDEOMOVEMENTTHRESHOLD(2.5)\r\n");

  // No module libraries in the folder: the run ends when the camera module
  // is not found, with the code of a start that failed.
  testing::MakeInstallation(folder, "");
  const testing::ProgramRun run =
      testing::RunProgram({folder.path() + "/oculix"}, folder.path(),
                          testing::InstallationEnvironment(folder));
  ASSERT_EQ(run.exitCode, 1) << run.out << run.err;

  const std::vector<std::string> expected = {
      "Sound setting altered !",
      "Video Size set to 320x240 !",
      "Locking Workstation Enabled!",
      "Sorry but it is not a good idea to have a refresh rate less than "
      "5secs over HTTP :) ",
      "Locking Command Enabled notify-send \"Alarm (garage)\",now !",
      "Video Device to open is 2 !",
      "Movement Threshold set to 25 %!",
      // 320 x 240 pixels at 25 percent.
      "Movement threshold is set @ 19200 ",
      "",
  };
  const std::vector<std::string> lines = testing::Lines(run.out);
  const auto first = std::find(lines.begin(), lines.end(), expected.front());
  ASSERT_NE(first, lines.end()) << run.out;
  ASSERT_GE(lines.end() - first, static_cast<std::ptrdiff_t>(expected.size()))
      << run.out;
  EXPECT_EQ(std::vector<std::string>(first, first + expected.size()), expected)
      << run.out;
  EXPECT_NE(
      run.out.find(std::string("Could not find ") + names::kCameraLibrary),
      std::string::npos)
      << run.out;
  // The first line and the indented one were settings; the web server got
  // the address and port of the file, without the blanks around them.
  EXPECT_EQ(run.err.find("line 1:"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("line 8:"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("line 7: \"not a key\" is not a setting"),
            std::string::npos)
      << run.err;
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return folder.Exists("Porthaven/started-with"); }));
  EXPECT_EQ(testing::Lines(folder.Read("Porthaven/started-with")).front(),
            "127.0.0.1 8080");
}

}  // namespace
}  // namespace oculix
