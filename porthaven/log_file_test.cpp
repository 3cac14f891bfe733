/*
 * Runs a LogFile with a tiny bound on a real folder, first to see that it appends to an existing
 * file, then to push it through many renames.
 */
#include "porthaven/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/test_folder.h"

namespace porthaven {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(LogFileTest, StampsLinesAndKeepsTwoBoundedFiles) {
  oculix::testing::TestFolder folder;
  const std::string path = folder.path() + "/porthaven.log";
  { std::ofstream(path) << "from an earlier run\n"; }
  LogFile log(path, 200);
  ASSERT_TRUE(log.Write("first"));
  const std::string text = ReadAll(path);
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^from an earlier run\n"
                       "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first\n$")))
      << text;

  // A stamp with its space takes 20 bytes, so a line such as "line number 39" takes 35 with its
  // newline. Five fit in 200 bytes and a sixth would make 210, so 40 lines rename the file several
  // times.
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(log.Write("line number " + std::to_string(i)));
  }
  const std::string newest = ReadAll(path);
  const std::string older = ReadAll(path + ".1");
  EXPECT_LE(newest.size(), 200u);
  EXPECT_LE(older.size(), 200u);
  EXPECT_NE(newest.find("line number 39\n"), std::string::npos);
  EXPECT_EQ(newest.find("first"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path + ".2"));
}

}  // namespace
}  // namespace porthaven
