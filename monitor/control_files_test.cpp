#include "monitor/control_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/test_folder.h"

namespace oculix {
namespace {

TEST(ControlFileTest, PresentFilesAreConsumedWhateverTheirContent) {
  testing::TestFolder folder;
  for (const char* content : {"", "anything at all\n\x01\x02"}) {
    folder.Write("closeoculixfile", content);
    EXPECT_TRUE(ConsumeControlFile("closeoculixfile"));
    EXPECT_FALSE(folder.Exists("closeoculixfile"));
  }
  EXPECT_FALSE(ConsumeControlFile("closeoculixfile"));
}

TEST(ControlFileTest, AFolderOfThatNameCountsAsAbsentAndStays) {
  testing::TestFolder folder;
  mkdir((folder.path() + "/stopoculixfile").c_str(), 0755);
  EXPECT_FALSE(ConsumeControlFile("stopoculixfile"));
  EXPECT_TRUE(folder.Exists("stopoculixfile"));
}

}  // namespace
}  // namespace oculix
