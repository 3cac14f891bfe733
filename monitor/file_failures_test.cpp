// A full disk or a folder that refuses changes, met by each file the
// monitor writes or removes: the operator hears of it in one line on
// standard error, nothing says it was written, no temporary file stays
// behind for the web server's folder, and the alarm goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "monitor/control_files.h"
#include "monitor/monitor.h"
#include "publish/clip_encoder.h"
#include "publish/mqtt/mqtt_link.h"
#include "publish/mqtt/mqtt_login.h"
#include "tests/support/core_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleCapture;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::SystemCall;

constexpr const char* kFolder = "Porthaven/public_html";
constexpr const char* kAlarmSound = "sound Sounds/alarm.wav 0x20008";

// Temporary files left anywhere under the page folder.
std::vector<std::string> TemporaryFiles() {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator entry(kFolder, error), end;
       !error && entry != end; entry.increment(error)) {
    if (entry->path().string().ends_with(".tmp")) {
      found.push_back(entry->path().string());
    }
  }
  return found;
}

class FileFailureTest : public testing::CoreFixture {
 protected:
  FileFailureTest() {
    fs::create_directories(kFolder);
    ScriptSums("0*3,100000");  // movement from the fourth frame on
  }
};

TEST_F(FileFailureTest, EachFailedWriteIsSaidOnceAndTheAlarmGoesOn) {
  struct Case {
    const char* what;
    SystemCall call;
    int errorNumber;
    const char* pathPart;
    const char* target;  // the file that must keep its last good content
    const char* line;    // what the operator reads, once
  };
  const Case cases[] = {
      {"snapshot, disk full at the close", SystemCall::kClose, ENOSPC,
       "cap.jpg", "Porthaven/public_html/cap.jpg",
       "oculix: cannot write the snapshot: cannot write "
       "Porthaven/public_html/cap.jpg.tmp: no space left on the disk; "
       "viewers see an old picture; make Porthaven/public_html writable\n"},
      {"snapshot, replacement refused", SystemCall::kRename, EACCES, "cap.jpg",
       "Porthaven/public_html/cap.jpg",
       "oculix: cannot write the snapshot: cannot replace "
       "Porthaven/public_html/cap.jpg: Permission denied; viewers see an "
       "old picture; make Porthaven/public_html writable\n"},
      {"live page, replacement refused", SystemCall::kRename, EACCES,
       "index.html", "Porthaven/public_html/index.html",
       "oculix: cannot write the live page: cannot replace "
       "Porthaven/public_html/index.html: Permission denied; viewers do not "
       "see the alarm; make Porthaven/public_html writable\n"},
      {"live view state, device failing at the close", SystemCall::kClose, EIO,
       "state.json", "Porthaven/public_html/state.json",
       "oculix: cannot write the live view: cannot write "
       "Porthaven/public_html/state.json.tmp: Input/output error; live "
       "viewers do not see the alarm; make Porthaven/public_html "
       "writable\n"},
      {"alarm picture, disk full at the close", SystemCall::kClose, ENOSPC,
       "alarms/", "",
       "no space left on the disk; the alarm goes on without it; free space "
       "or make Porthaven/public_html/alarms writable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(kFolder);
    fs::create_directories(kFolder);
    if (*c.target != '\0') folder.Write(c.target, "the last good one");
    size_t failures = 0;
    long alarms = 0;
    ConsoleCapture out;
    ConsoleCapture err(2);
    {
      // A monitor of its own for each case: none starts with a failure
      // said already.
      testing::FakePlatform fake;
      fake.libraryFolder = platform.libraryFolder;
      Monitor watcher(fake);
      fake.calls.Fail(c.call, c.errorNumber, c.pathPart);
      ASSERT_TRUE(watcher.PrepareFrames());
      ASSERT_TRUE(watcher.BindModules());
      fake.onPause = [seen = 0](testing::FakePlatform& p, uint32_t ms) mutable {
        if (ms != 50) return;
        p.clock += 2000;  // the snapshot is refreshed every 5 cycles
        if (++seen == 12) std::fclose(std::fopen(kCloseControlFile, "w"));
      };
      watcher.RunMonitoringLoop();
      watcher.ReleaseModules();
      failures = fake.calls.failures().size();
      alarms = std::count(fake.events.begin(), fake.events.end(), kAlarmSound);
    }  // the record and the clip are finished
    const std::string said = err.Finish();
    const std::string shown = out.Finish();

    EXPECT_GE(failures, 1u);
    EXPECT_EQ(testing::CountOf(said, c.line), 1u) << said;
    EXPECT_THAT(TemporaryFiles(), ::testing::IsEmpty());
    if (*c.target != '\0') {
      EXPECT_EQ(folder.Read(c.target), "the last good one");
    }
    if (std::string(c.pathPart) == "cap.jpg") {
      EXPECT_THAT(shown, Not(HasSubstr("JPEG write ok"))) << shown;
    }
    // The alarm itself goes on.
    EXPECT_GE(alarms, 1);
  }
}

// A system out of threads at start-up costs the clips and the live view,
// each said once; the alarm still answers.
TEST_F(FileFailureTest, ASystemOutOfThreadsCostsTheClipsNotTheAlarm) {
  platform.calls.Fail(SystemCall::kThread, EAGAIN);
  ConsoleCapture err(2);
  StartCore();
  const std::string startup = err.Finish();
  if (ClipEncoder::BuiltIn()) {
    EXPECT_EQ(testing::CountOf(
                  startup,
                  "oculix: cannot start the worker that keeps the frames "
                  "before an alarm (Resource temporarily unavailable); the "
                  "alarm record keeps pictures only, without clips\n"),
              1u)
        << startup;
  }
  EXPECT_THAT(startup, HasSubstr("no live view (cannot start its worker: "
                                 "Resource temporarily unavailable)"));
  platform.onPause = [this, seen = 0](testing::FakePlatform&,
                                      uint32_t ms) mutable {
    if (ms == 50 && ++seen == 6) folder.Write(kCloseControlFile, "");
  };
  ConsoleCapture out;
  monitor.RunMonitoringLoop();
  out.Finish();
  EXPECT_GE(CountOf(kAlarmSound), 1);
}

// The MQTT worker that cannot start: MQTT stays off, said once, and the
// alarm goes on without it.
TEST_F(FileFailureTest, AnMqttWorkerThatCannotStartLeavesMqttOff) {
  if (!MqttLink::BuiltIn()) GTEST_SKIP() << "a build without MQTT";
  folder.Write(kMqttSecretFile, "camera:secret\n");
  fs::permissions(kMqttSecretFile,
                  fs::perms::owner_read | fs::perms::owner_write);
  settings().mqttHost = "127.0.0.1";
  settings().mqttPort = 1;
  platform.calls.Fail(SystemCall::kThread, EAGAIN);
  StartCore();
  ConsoleCapture err(2);
  monitor.StartMqtt();
  EXPECT_EQ(testing::CountOf(err.Finish(),
                             "oculix: MQTT stays off: cannot start its worker "
                             "(Resource temporarily unavailable); the alarm "
                             "itself goes on\n"),
            1u);
}

// Temporary files a killed oculix left: each goes, even when one of them
// cannot.
TEST_F(FileFailureTest, StaleTemporaryFilesGoEvenWhenOneCannot) {
  fs::create_directories("Porthaven/public_html/alarms");
  const std::vector<std::string> stale = {
      "Porthaven/public_html/cap.jpg.tmp",
      "Porthaven/public_html/index.html.tmp",
      "Porthaven/public_html/alarms/20261217-031502-123.jpg.tmp",
      "Porthaven/public_html/alarms/alarms.html.tmp",
  };
  for (const std::string& path : stale) folder.Write(path, "half");
  platform.calls.Fail(SystemCall::kRemove, EACCES, "index.html.tmp");
  ConsoleCapture err(2);
  monitor.RemoveStaleTemporaryFiles();
  EXPECT_EQ(err.Finish(), "");
  EXPECT_THAT(TemporaryFiles(),
              ::testing::ElementsAre("Porthaven/public_html/index.html.tmp"));
}

}  // namespace
}  // namespace oculix
