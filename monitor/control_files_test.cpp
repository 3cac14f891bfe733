/*
 * Runs Consume against real files in a temporary folder, through the native system calls. Each
 * test builds its own report and ControlFiles, so no memory of a stuck file passes from one test
 * to the next. Together they cover a removed file, a folder of the same name and a file that
 * resists removal.
 */
#include "monitor/control_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "publish/testing/read_only_folder.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

TEST(ControlFileTest, PresentFilesAreConsumedWhateverTheirContent) {
  testing::TestFolder folder;
  OperatorReport report;
  ControlFiles files(report, NativeSystemCalls());
  for (const char* content : {"", "anything at all\n\x01\x02"}) {
    folder.Write("closeoculixfile", content);
    EXPECT_TRUE(files.Consume("closeoculixfile"));
    EXPECT_FALSE(folder.Exists("closeoculixfile"));
  }
  EXPECT_FALSE(files.Consume("closeoculixfile"));
}

// The directory check returns before the file is opened or Remove is called, so the folder
// survives.
TEST(ControlFileTest, AFolderOfThatNameCountsAsAbsentAndStays) {
  testing::TestFolder folder;
  OperatorReport report;
  ControlFiles files(report, NativeSystemCalls());
  mkdir((folder.path() + "/stopoculixfile").c_str(), 0755);
  EXPECT_FALSE(files.Consume("stopoculixfile"));
  EXPECT_TRUE(folder.Exists("stopoculixfile"));
}

// In a folder the user cannot change, the file stays: it counts once,
// is said once, and counts again only when it is written anew.
TEST(ControlFileTest, AFileThatCannotBeRemovedCountsOnceUntilWrittenAnew) {
  testing::TestFolder folder;
  OperatorReport report;
  ControlFiles files(report, NativeSystemCalls());
  folder.Write("stopoculixfile", "");
  testing::ConsoleCapture err(2);
  std::vector<bool> seen;
  {
    testing::ReadOnlyFolder readOnly(folder.path(), ".");
    // Without this check a plain removal could give the same true, then four times false.
    ASSERT_TRUE(readOnly.active());
    for (int cycle = 0; cycle < 5; ++cycle) {
      seen.push_back(files.Consume("stopoculixfile"));
    }
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, false, false, false, false}));
  EXPECT_TRUE(folder.Exists("stopoculixfile"));
  // Touched again by the operator: obeyed again, and now removed.
  namespace fs = std::filesystem;
  // Consume compares the file's time with the one it stored when removal failed; one second more
  // makes them differ. The read-only scope has ended by now, so removal can succeed.
  fs::last_write_time("stopoculixfile", fs::last_write_time("stopoculixfile") +
                                            std::chrono::seconds(1));
  EXPECT_TRUE(files.Consume("stopoculixfile"));
  EXPECT_FALSE(folder.Exists("stopoculixfile"));
  const std::string errors = err.Finish();
  EXPECT_EQ(testing::CountOf(errors, "oculix: cannot remove stopoculixfile ("),
            1u)
      << errors;
  EXPECT_NE(errors.find("Permission denied"), std::string::npos) << errors;
}

}  // namespace
}  // namespace oculix
