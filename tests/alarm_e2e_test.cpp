// The alarm response of the real oculix: the workstation lock, the user's
// command, the page, the stop file, and no zombie processes left behind.
#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::BackgroundProgram;
using ::testing::HasSubstr;
using testing::TestFolder;

// Children of `pid` that have ended but were not reaped (yet).
std::set<int> ZombieChildren(int pid) {
  std::set<int> zombies;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return {-1};
  while (dirent* entry = readdir(proc)) {
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold blanks, so parse after ')'.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) {
      continue;
    }
    if (parent == pid && state == 'Z') zombies.insert(std::atoi(entry->d_name));
  }
  closedir(proc);
  return zombies;
}

bool WaitForFile(const TestFolder& folder, const std::string& name) {
  return testing::WaitUntil([&] { return folder.Exists(name); });
}

// A stand-in for loginctl in the folder's bin: `script` is its body.
void WriteLoginctl(const TestFolder& folder, const std::string& script) {
  folder.Write("bin/loginctl", "#!/bin/sh\n" + script);
  std::filesystem::permissions(folder.path() + "/bin/loginctl",
                               std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
}

class AlarmEndToEnd : public ::testing::Test {
 protected:
  AlarmEndToEnd() {
    testing::MakeInstallation(folder, "good");
    folder.Write("sums", "0");
    WriteLoginctl(folder,
                  "printf '%s\\n' \"$*\" > \"$(dirname \"$0\")/../"
                  "loginctl-called\"\n");
  }

  std::unique_ptr<BackgroundProgram> Start() {
    auto environment = testing::InstallationEnvironment(folder);
    environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
    environment.push_back("PATH=" + folder.path() + "/bin:/usr/bin:/bin");
    auto oculix = std::make_unique<BackgroundProgram>(
        std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
        environment);
    EXPECT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
        << oculix->Output() << oculix->Errors();
    return oculix;
  }

  void Stop(BackgroundProgram& oculix) {
    folder.Write("closeoculixfile", "");
    EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0);
  }

  TestFolder folder;
};

TEST_F(AlarmEndToEnd, MovementLocksRunsTheCommandAndTheStopFileClears) {
  folder.Write("oculix.ini", "LOCK\nONLOCKEXECUTE(touch command-ran)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(oculix->WaitForOutput(
      "Locked Down Workstation!\nRunning Command touch command-ran !\n"));
  folder.Write("sums", "0");

  EXPECT_TRUE(WaitForFile(folder, "command-ran"));
  ASSERT_TRUE(WaitForFile(folder, "loginctl-called"));
  EXPECT_EQ(folder.Read("loginctl-called"), "lock-session\n");
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FF0000\""));

  folder.Write("stopoculixfile", "");
  EXPECT_TRUE(
      testing::WaitUntil([&] { return !folder.Exists("stopoculixfile"); }));
  // The file goes as it is taken; the white page follows a moment later.
  EXPECT_TRUE(testing::WaitUntil([&] {
    return folder.Read("Porthaven/public_html/index.html")
               .find("bgcolor=\"#FFFFFF\"") != std::string::npos;
  }));
  Stop(*oculix);
  // One lock-down, then the hold-off: exactly one response.
  const std::string out = oculix->Output();
  EXPECT_EQ(out.find("Locked Down"), out.rfind("Locked Down"));
}

// The command runs as written between the parentheses, quotes and commas
// included, once at the start of the alarm, and is reaped.
TEST_F(AlarmEndToEnd, TheCommandRunsAsWrittenOnceAnAlarmBeginsAndIsReaped) {
  folder.Write("oculix.ini",
               "ONLOCKEXECUTE(echo \"x,$OCULIX_CHANGED_PERCENT\" >> runs)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil([&] { return folder.Exists("runs"); }));
  // Forty more cycles with movement: no second run.
  const auto judged = [&] {
    return testing::CountOf(folder.Read("module-calls.log"),
                            "Motiscope_Get_Difference_Sum");
  };
  const size_t before = judged();
  ASSERT_TRUE(testing::WaitUntil([&] { return judged() >= before + 40; }));
  folder.Write("sums", "0");
  EXPECT_EQ(folder.Read("runs"), "x,32.55\n");
  EXPECT_EQ(testing::CountOf(oculix->Output(),
                             "Locking Command Enabled echo "
                             "\"x,$OCULIX_CHANGED_PERCENT\" >> runs !\n"),
            1u);
  EXPECT_EQ(testing::CountOf(oculix->Output(),
                             "Running Command echo "
                             "\"x,$OCULIX_CHANGED_PERCENT\" "
                             ">> runs !\n"),
            1u);
  // A shell that just ended may show for an instant before oculix reaps
  // it; one that is never reaped stays.
  EXPECT_TRUE(testing::WaitUntil(
      [&] { return ZombieChildren(oculix->pid()).empty(); }));
  Stop(*oculix);
}

// During a continuing alarm the command runs again after 10 s, not sooner.
TEST_F(AlarmEndToEnd, AContinuingAlarmRunsTheCommandEvery10Seconds) {
  folder.Write("oculix.ini", "ONLOCKEXECUTE(date +%s.%N >> runs)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return testing::Lines(folder.Read("runs")).size() >= 2; },
      std::chrono::seconds(30)));
  folder.Write("sums", "0");
  Stop(*oculix);
  std::vector<std::string> lines = testing::Lines(folder.Read("runs"));
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  ASSERT_EQ(lines.size(), 2u);
  // Not on every 50-ms cycle. The shells' own start-up jitter (a loaded
  // machine, a sanitizer build) blurs the 10 s seen from inside them; the
  // exact pace is the virtual-clock test's.
  EXPECT_GT(std::stod(lines[1]) - std::stod(lines[0]), 9.0);
  EXPECT_EQ(testing::CountOf(oculix->Output(), "Running Command"), 2u);
}

// Where no session can be locked, loginctl says so and fails: the operator
// reads why, and the console does not claim a lock-down.
TEST_F(AlarmEndToEnd, FailedLockIsToldAndNotClaimed) {
  WriteLoginctl(folder,
                "echo 'System has not been booted with systemd as init system "
                "(PID 1). Can'\\''t operate.' >&2\nexit 1\n");
  folder.Write("oculix.ini", "LOCK\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  EXPECT_TRUE(testing::WaitUntil([&] {
    return oculix->Errors().find("cannot lock") != std::string::npos;
  }));
  folder.Write("sums", "0");
  Stop(*oculix);
  EXPECT_THAT(oculix->Errors(),
              HasSubstr("oculix: cannot lock the workstation: loginctl "
                        "lock-session failed: System has not been booted with "
                        "systemd as init system (PID 1). Can't operate."));
  EXPECT_THAT(oculix->Output(),
              ::testing::Not(HasSubstr("Locked Down Workstation!")));
}

// A command slower than 10 s: never two copies at once, and the operator
// is told it is still running rather than a copy piling up.
TEST_F(AlarmEndToEnd, ASlowCommandRunsOneCopyAtATime) {
  folder.Write("oculix.ini",
               "ONLOCKEXECUTE(echo start >> runs; sleep 11; echo end >> "
               "runs)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return testing::CountOf(folder.Read("runs"), "start") >= 2; },
      std::chrono::seconds(40)));
  folder.Write("sums", "0");
  Stop(*oculix);
  // The second run began after the first ended.
  const auto lines = testing::Lines(folder.Read("runs"));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "start");
  EXPECT_EQ(lines[1], "end");
  EXPECT_EQ(lines[2], "start");
  EXPECT_EQ(testing::CountOf(oculix->Output(), "Running Command"), 2u);
  EXPECT_EQ(testing::CountOf(oculix->Errors(),
                             "the on-alarm command is still running"),
            1u);
}

}  // namespace
}  // namespace oculix
