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
  for (int i = 0; i < 500; ++i) {
    if (folder.Exists(name)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

class AlarmEndToEnd : public ::testing::Test {
 protected:
  AlarmEndToEnd() {
    testing::MakeInstallation(folder, "good");
    folder.Write("sums", "0");
    folder.Write("bin/loginctl",
                 "#!/bin/sh\nprintf '%s\\n' \"$*\" > \"$(dirname \"$0\")/../"
                 "loginctl-called\"\n");
    std::filesystem::permissions(folder.path() + "/bin/loginctl",
                                 std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add);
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
    EXPECT_EQ(oculix.Wait(10), 0);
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
  for (int i = 0; i < 500 && folder.Exists("stopoculixfile"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(folder.Exists("stopoculixfile"));
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("bgcolor=\"#FFFFFF\""));
  Stop(*oculix);
  // One lock-down, then the hold-off: exactly one response.
  const std::string out = oculix->Output();
  EXPECT_EQ(out.find("Locked Down"), out.rfind("Locked Down"));
}

TEST_F(AlarmEndToEnd, ACommandInEveryCycleLeavesNoZombies) {
  folder.Write("oculix.ini", "ONLOCKEXECUTE(true)\n");
  auto oculix = Start();
  folder.Write("sums", "100000");
  // Twenty alarms at 20 a second.
  for (int i = 0; i < 500; ++i) {
    const std::string out = oculix->Output();
    size_t runs = 0;
    for (size_t at = out.find("Running Command true !");
         at != std::string::npos; at = out.find("Running Command", at + 1)) {
      ++runs;
    }
    if (runs >= 20) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A launcher that just ended may show for an instant before oculix reaps
  // it; one that is never reaped stays.
  const auto before = ZombieChildren(oculix->pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto after = ZombieChildren(oculix->pid());
  for (int zombie : before) EXPECT_EQ(after.count(zombie), 0u) << zombie;
  EXPECT_LE(after.size(), 1u);
  Stop(*oculix);
}

}  // namespace
}  // namespace oculix
