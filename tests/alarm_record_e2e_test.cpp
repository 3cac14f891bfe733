// The alarm record of the real oculix in an installation folder: the
// picture of the frame that raised the alarm, the page that lists it, the
// details the on-alarm command receives, the limit on pictures, and an
// alarms folder that cannot be written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

#include "tests/support/clip_frames.h"
#include "tests/support/installation.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::BackgroundProgram;
using ::testing::HasSubstr;
using testing::TestFolder;

constexpr const char* kAlarms = "Porthaven/public_html/alarms";

// The record's pictures, oldest first.
std::vector<std::string> Pictures(const TestFolder& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry :
       fs::directory_iterator(folder.path() + "/" + kAlarms, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 23 && name.ends_with(".jpg")) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// NAME=value lines of `text` whose names start with OCULIX_.
std::map<std::string, std::string> OculixVariables(const std::string& text) {
  std::map<std::string, std::string> variables;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (line.rfind("OCULIX_", 0) == 0 && equals != std::string::npos) {
      variables[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  return variables;
}

class AlarmRecordEndToEnd : public ::testing::Test {
 protected:
  AlarmRecordEndToEnd() {
    testing::MakeInstallation(folder, "good");
    folder.Write("sums", "0");
    // One alarm, then the lock's hold-off.
    folder.Write("bin/loginctl", "#!/bin/sh\nexit 0\n");
    fs::permissions(folder.path() + "/bin/loginctl", fs::perms::all);
  }

  // Starts oculix; `prefix` goes before its path on the command line.
  std::unique_ptr<BackgroundProgram> Start(std::vector<std::string> argv = {}) {
    auto environment = testing::InstallationEnvironment(folder);
    environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
    environment.push_back("PATH=" + folder.path() + "/bin:/usr/bin:/bin");
    argv.push_back(folder.path() + "/oculix");
    auto oculix =
        std::make_unique<BackgroundProgram>(argv, folder.path(), environment);
    EXPECT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
        << oculix->Output() << oculix->Errors();
    return oculix;
  }

  void Stop(BackgroundProgram& oculix) {
    folder.Write("closeoculixfile", "");
    EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0)
        << oculix.Errors();
  }

  TestFolder folder;
};

TEST_F(AlarmRecordEndToEnd,
       AnAlarmLeavesItsPictureOnThePageAndTellsTheCommand) {
  folder.Write("oculix.ini", "LOCK\nONLOCKEXECUTE(env > command-env)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(oculix->WaitForOutput("Running Command env > command-env !\n"));
  folder.Write("sums", "0");
  ASSERT_TRUE(testing::WaitUntil([&] {
    return folder.Exists("Porthaven/public_html/alarms.html") &&
           folder.Read("command-env").find("OCULIX_CHANGED") !=
               std::string::npos;
  }));
  Stop(*oculix);
  EXPECT_EQ(oculix->Errors(), "");

  const auto pictures = Pictures(folder);
  ASSERT_EQ(pictures.size(), 1u);
  const std::string name = pictures[0];

  // What the command was told.
  auto variables = OculixVariables(folder.Read("command-env"));
  EXPECT_EQ(variables["OCULIX_ALARM_PICTURE"],
            folder.path() + "/" + kAlarms + "/" + name);
  EXPECT_EQ(variables["OCULIX_CHANGED_PERCENT"], "32.55");  // of 640 x 480
  const std::string expectedTime =
      name.substr(0, 4) + "-" + name.substr(4, 2) + "-" + name.substr(6, 2) +
      "T" + name.substr(9, 2) + ":" + name.substr(11, 2) + ":" +
      name.substr(13, 2) + "." + name.substr(16, 3);
  EXPECT_THAT(variables["OCULIX_ALARM_TIME"],
              ::testing::MatchesRegex(expectedTime + "[+-][0-9]{2}:[0-9]{2}"));

  // The frame the camera gave: red rises to the right, green downwards,
  // blue stays 96.
  const testing::Picture picture =
      testing::DecodeJpeg(folder.path() + "/" + kAlarms + "/" + name);
  ASSERT_EQ(picture.width, 640u);
  ASSERT_EQ(picture.height, 480u);
  auto pixel = [&](uint32_t x, uint32_t y) {
    return &picture.pixels[(size_t{y} * 640 + x) * 3];
  };
  for (auto [x, y] : {std::pair<uint32_t, uint32_t>{0, 0},
                      {639, 0},
                      {0, 479},
                      {639, 479},
                      {320, 240}}) {
    EXPECT_NEAR(pixel(x, y)[0], x * 255 / 639, 10) << x << "," << y;
    EXPECT_NEAR(pixel(x, y)[1], y * 255 / 479, 10) << x << "," << y;
    EXPECT_NEAR(pixel(x, y)[2], 96, 10) << x << "," << y;
  }

  // The alarm's clip lies beside its picture, and the page plays it with
  // the picture as its poster.
  const std::string stem = name.substr(0, name.size() - 4);
  EXPECT_EQ(variables["OCULIX_ALARM_CLIP"],
            folder.path() + "/" + kAlarms + "/" + stem + ".mp4");
  const std::string clip = folder.path() + "/" + kAlarms + "/" + stem + ".mp4";
  EXPECT_TRUE(testing::IndexFirst(clip)) << testing::BoxesText(clip);
  const testing::ClipFrames frames = testing::DecodeClip(clip);
  ASSERT_TRUE(frames.error.empty()) << frames.error;
  EXPECT_EQ(frames.codec, "h264");
  EXPECT_EQ(frames.pixelFormat, "yuv420p");
  EXPECT_EQ(frames.width, 640u);
  EXPECT_EQ(frames.height, 480u);
  EXPECT_FALSE(frames.frames.empty());
  const std::string page = folder.Read("Porthaven/public_html/alarms.html");
  EXPECT_THAT(page, HasSubstr("poster=\"alarms/" + name + "\""));
  EXPECT_THAT(page, HasSubstr("<source src=\"alarms/" + stem +
                              ".mp4\" type=\"video/mp4\">"));
  EXPECT_EQ(testing::CountOf(page, "<li>"), 1u);
}

TEST_F(AlarmRecordEndToEnd, TheNewestFiveHundredPicturesStay) {
  for (int i = 0; i < 500; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "20200101-00%04d-000.jpg", i);
    folder.Write(std::string(kAlarms) + "/" + name, "an older picture");
  }
  folder.Write("oculix.ini", "LOCK\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return folder.Exists("Porthaven/public_html/alarms.html"); }));
  folder.Write("sums", "0");
  Stop(*oculix);
  const auto pictures = Pictures(folder);
  ASSERT_EQ(pictures.size(), 500u);
  EXPECT_EQ(pictures.front(), "20200101-000001-000.jpg");
  EXPECT_NE(pictures.back().substr(0, 4), "2020");
  EXPECT_EQ(testing::CountOf(folder.Read("Porthaven/public_html/alarms.html"),
                             "<li>"),
            500u);
}

// A read-only alarms folder: one line for the operator, the alarm goes on,
// and the record resumes once the folder can be written.
TEST_F(AlarmRecordEndToEnd, AReadOnlyAlarmsFolderIsSurvived) {
  fs::create_directories(folder.path() + "/" + kAlarms);
  std::vector<std::string> prefix;
  if (geteuid() == 0) {
    // Root writes into read-only folders: oculix runs as "nobody" here, in
    // a folder that nobody may write but for the alarms folder.
    for (fs::path up = fs::path(folder.path()).parent_path();
         up != up.root_path(); up = up.parent_path()) {
      if ((fs::status(up).permissions() & fs::perms::others_exec) ==
          fs::perms::none) {
        GTEST_SKIP() << "\"nobody\" cannot reach " << folder.path()
                     << "; set TMPDIR to a folder it can reach";
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
      fs::permissions(entry.path(), fs::perms::all);
    }
    fs::permissions(folder.path(), fs::perms::all);
    prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
              "--clear-groups", "--"};
  }
  const fs::path alarms = folder.path() + "/" + kAlarms;
  fs::permissions(alarms, fs::perms::owner_read | fs::perms::owner_exec |
                              fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  folder.Write("oculix.ini", "ONLOCKEXECUTE(echo x >> runs)\n");
  auto oculix = Start(prefix);
  folder.Write("sums", "100000");
  // The alarm goes on: the command again 10 s later, one line on standard
  // error.
  ASSERT_TRUE(testing::WaitUntil([&] {
    return testing::CountOf(oculix->Output(),
                            "Running Command echo x >> runs !") >= 2;
  })) << oculix->Errors();
  // The clip writer meets the folder at its first frame, on its own thread.
  EXPECT_TRUE(testing::WaitUntil([&] {
    return oculix->Errors().find("alarm clip") != std::string::npos;
  })) << oculix->Errors();
  const std::string errors = oculix->Errors();
  // One line for the picture, one for the clip.
  EXPECT_EQ(testing::CountOf(errors, "\n"), 2u) << errors;
  EXPECT_THAT(errors, HasSubstr("oculix: cannot keep the alarm picture: "
                                "cannot create "));
  EXPECT_THAT(errors, HasSubstr("oculix: cannot keep the alarm clip: "
                                "cannot create "));
  EXPECT_THAT(errors, HasSubstr("Permission denied"));
  EXPECT_TRUE(Pictures(folder).empty());

  fs::permissions(alarms, fs::perms::all);
  EXPECT_TRUE(testing::WaitUntil([&] {
    return !Pictures(folder).empty() &&
           folder.Exists("Porthaven/public_html/alarms.html");
  }));
  folder.Write("sums", "0");
  Stop(*oculix);
  EXPECT_EQ(testing::CountOf(oculix->Errors(), "\n"), 2u) << oculix->Errors();
}

}  // namespace
}  // namespace oculix
