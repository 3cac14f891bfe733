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

#include "monitor/monitor.h"
#include "publish/clip_encoder.h"
#include "publish/live_page.h"
#include "tests/support/core_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleCapture;
using testing::SystemCall;
using ::testing::HasSubstr;
using ::testing::Not;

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
  FileFailureTest() { fs::create_directories(kFolder); }

  // Runs the loop for `cycles` cycles of 50 ms, each 2 s long in virtual
  // time so that the snapshot is refreshed several times, with movement
  // from cycle 3 on; then drops the close file.
  void RunWithAlarm(int cycles) {
    ScriptSums("0*3,100000");
    StartCore();
    platform.onPause = [this, cycles, seen = 0](testing::FakePlatform& p,
                                                uint32_t ms) mutable {
      if (ms != 50) return;
      p.clock += 2000;
      if (++seen == cycles) folder.Write("closeoculixfile", "");
    };
    ConsoleCapture out;
    ConsoleCapture err(2);
    monitor.RunMonitoringLoop();
    monitor.record().Flush();  // the alarm picture's outcome is said
    errors = err.Finish();
    console = out.Finish();
  }

  std::string errors;
  std::string console;
};

TEST_F(FileFailureTest, EachFailedWriteIsSaidOnceAndTheAlarmGoesOn) {
  struct Case {
    const char* what;
    SystemCall call;
    int errorNumber;
    const char* pathPart;
    const char* line;  // what the operator reads, once
  };
  const Case cases[] = {
      {"snapshot, disk full at the close", SystemCall::kClose, ENOSPC,
       "cap.jpg",
       "oculix: cannot write the snapshot: cannot write "
       "Porthaven/public_html/cap.jpg.tmp: no space left on the disk; "
       "viewers see an old picture; make Porthaven/public_html writable\n"},
      {"snapshot, replacement refused", SystemCall::kRename, EACCES,
       "cap.jpg",
       "oculix: cannot write the snapshot: cannot replace "
       "Porthaven/public_html/cap.jpg: Permission denied; viewers see an "
       "old picture; make Porthaven/public_html writable\n"},
      {"live page, replacement refused", SystemCall::kRename, EACCES,
       "index.html",
       "oculix: cannot write the live page: cannot replace "
       "Porthaven/public_html/index.html: Permission denied; viewers do not "
       "see the alarm; make Porthaven/public_html writable\n"},
      {"live view state, device failing at the close", SystemCall::kClose,
       EIO, "state.json",
       "oculix: cannot write the live view: cannot write "
       "Porthaven/public_html/state.json.tmp: Input/output error; live "
       "viewers do not see the alarm; make Porthaven/public_html "
       "writable\n"},
      {"alarm picture, disk full at the close", SystemCall::kClose, ENOSPC,
       "alarms/",
       "no space left on the disk; the alarm goes on without it; free space "
       "or make Porthaven/public_html/alarms writable\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A monitor of its own for each case: each starts with no failure said.
    testing::FakePlatform fake;
    fake.libraryFolder = platform.libraryFolder;
    Monitor watcher(fake);
    fs::remove_all(kFolder);
    fs::create_directories(kFolder);
    fake.calls.Fail(c.call, c.errorNumber, c.pathPart);
    ScriptSums("0*3,100000");
    ASSERT_TRUE(watcher.PrepareFrames());
    ASSERT_TRUE(watcher.BindModules());
    fake.onPause = [seen = 0](testing::FakePlatform& p, uint32_t ms) mutable {
      if (ms != 50) return;
      p.clock += 2000;
      if (++seen == 12) std::fclose(std::fopen("closeoculixfile", "w"));
    };
    ConsoleCapture out;
    ConsoleCapture err(2);
    watcher.RunMonitoringLoop();
    watcher.record().Flush();
    const std::string said = err.Finish();
    const std::string shown = out.Finish();
    watcher.ReleaseModules();

    EXPECT_FALSE(fake.calls.failures().empty());
    EXPECT_EQ(testing::CountOf(said, c.line), 1u) << said;
    EXPECT_THAT(TemporaryFiles(), ::testing::IsEmpty());
    // The alarm itself goes on.
    EXPECT_GE(std::count(fake.events.begin(), fake.events.end(), kAlarmSound),
              1);
    if (std::string(c.pathPart) == "cap.jpg") {
      EXPECT_THAT(shown, Not(HasSubstr("JPEG write ok"))) << shown;
      EXPECT_FALSE(fs::exists("Porthaven/public_html/cap.jpg"));
    }
  }
}

// What a failing close still wrote must not replace the last good file.
TEST_F(FileFailureTest, AFileWhoseCloseFailedLeavesTheOldOneInPlace) {
  folder.Write("Porthaven/public_html/index.html", "the last good page");
  platform.calls.Fail(SystemCall::kClose, ENOSPC, "index.html");
  RunWithAlarm(6);
  EXPECT_EQ(folder.Read("Porthaven/public_html/index.html"),
            "the last good page");
  EXPECT_THAT(TemporaryFiles(), ::testing::IsEmpty());
  // Healed, the next page goes out: the alarm's, red.
  platform.calls.Heal();
  ASSERT_TRUE(WriteLivePage(platform.Calls(), true, 10000));
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("#FF0000"));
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
  RunWithAlarm(6);
  EXPECT_GE(CountOf(kAlarmSound), 1);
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
  EXPECT_THAT(TemporaryFiles(), ::testing::ElementsAre(
                                    "Porthaven/public_html/index.html.tmp"));
}

}  // namespace
}  // namespace oculix
