#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "monitor/monitor.h"
#include "tests/support/core_fixture.h"
#include "tests/support/jpeg_picture.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleCapture;

class AlarmDetailsTest : public testing::CoreFixture {
 protected:
  AlarmDetailsTest() { fs::create_directories("Porthaven/public_html"); }

  // One frame judged and answered, as the loop does it; the console it
  // printed.
  std::string Alarm() {
    monitor.CaptureFrame();
    EXPECT_TRUE(monitor.MovementSeen());
    ConsoleCapture capture;
    monitor.RespondToAlarm();
    return capture.Finish();
  }

  std::map<std::string, std::string> Details(size_t command) const {
    const Environment& environment = platform.commandEnvironments.at(command);
    return {environment.begin(), environment.end()};
  }
};

TEST_F(AlarmDetailsTest, TheCommandIsToldThePictureTheTimeAndTheChange) {
  settings().onLockCommand = "mail-the-picture";
  ScriptSums("100000");  // of 640 x 480 pixels
  StartCore();
  EXPECT_EQ(Alarm(), "Running Command mail-the-picture !\n");

  ASSERT_EQ(platform.commands.size(), 1u);
  EXPECT_EQ(platform.commands[0], "mail-the-picture");
  auto details = Details(0);
  EXPECT_EQ(details.size(), 4u);
  EXPECT_EQ(details["OCULIX_CHANGED_PERCENT"], "32.55");
  const fs::path picture = details["OCULIX_ALARM_PICTURE"];
  EXPECT_TRUE(picture.is_absolute());
  EXPECT_EQ(picture.parent_path(),
            fs::current_path() / "Porthaven/public_html/alarms");
  // The name and the time text tell the same local time.
  std::smatch time;
  const std::string iso = details["OCULIX_ALARM_TIME"];
  ASSERT_TRUE(std::regex_match(
      iso, time,
      std::regex(
          R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)\.(\d{3})[+-]\d\d:\d\d)")));
  EXPECT_EQ(picture.filename().string(),
            time[1].str() + time[2].str() + time[3].str() + "-" +
                time[4].str() + time[5].str() + time[6].str() + "-" +
                time[7].str() + ".jpg");

  // The clip lies beside the picture, under the same name.
  const fs::path clip = details["OCULIX_ALARM_CLIP"];
  EXPECT_EQ(clip.parent_path(), picture.parent_path());
  EXPECT_EQ(clip.stem(), picture.stem());
  EXPECT_EQ(clip.extension(), ".mp4");

  // The frame that raised the alarm: the fake camera's gradient.
  monitor.record().Flush();
  const testing::Picture decoded = testing::DecodeJpeg(picture.string());
  ASSERT_EQ(decoded.width, 640u);
  ASSERT_EQ(decoded.height, 480u);
  const unsigned char* corner = &decoded.pixels[(479 * 640 + 639) * 3];
  EXPECT_NEAR(corner[0], 255, 10);
  EXPECT_NEAR(corner[1], 255, 10);
  EXPECT_NEAR(corner[2], 96, 10);
}

// The command runs at most once every 10 s of a continuing alarm; when it
// runs within a second of the record's last picture it is handed that
// newest picture, with the time and change of its own alarm.
TEST_F(AlarmDetailsTest, AContinuingAlarmHandsTheNewestPicture) {
  settings().onLockCommand = "mail-the-picture";
  ScriptSums("100000,100000,30720");
  StartCore();
  Alarm();  // the command runs, with the first picture
  // The record drops a picture while its worker still writes the last one;
  // waiting for it makes the next picture certain to be written.
  monitor.record().Flush();
  platform.clock += 9500;
  Alarm();  // a second picture; too soon for the command
  monitor.record().Flush();
  ASSERT_EQ(platform.commandEnvironments.size(), 1u);
  platform.clock += 600;
  Alarm();  // no picture of its own, a second after the last: the command
  ASSERT_EQ(platform.commandEnvironments.size(), 2u);
  // One alarm, one clip, whichever picture stands for it.
  EXPECT_EQ(Details(1)["OCULIX_ALARM_CLIP"], Details(0)["OCULIX_ALARM_CLIP"]);
  EXPECT_NE(Details(1)["OCULIX_ALARM_PICTURE"],
            Details(0)["OCULIX_ALARM_PICTURE"]);
  EXPECT_EQ(Details(1)["OCULIX_CHANGED_PERCENT"], "10.00");
  monitor.record().Flush();
  EXPECT_EQ(
      std::distance(fs::directory_iterator("Porthaven/public_html/alarms"),
                    fs::directory_iterator()),
      2);
  EXPECT_TRUE(fs::exists(Details(1)["OCULIX_ALARM_PICTURE"]));
}

// No command: the picture is kept all the same, and the console says no
// more than before.
TEST_F(AlarmDetailsTest, WithoutACommandThePictureIsStillKept) {
  ScriptSums("100000");
  StartCore();
  EXPECT_EQ(Alarm(), "");
  monitor.record().Flush();
  EXPECT_TRUE(platform.commands.empty());
  EXPECT_EQ(
      std::distance(fs::directory_iterator("Porthaven/public_html/alarms"),
                    fs::directory_iterator()),
      1);
  EXPECT_TRUE(fs::exists("Porthaven/public_html/alarms.html"));
}

}  // namespace
}  // namespace oculix
