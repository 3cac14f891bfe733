// The real oculixstop, run in a temporary installation folder, with and
// without an oculix holding the single-instance marker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "generated/version.h"
#include "platform/platform.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestFolder;

constexpr const char* kSent = "Termination Message to Oculix Sent..!\n";
constexpr const char* kNotSent = "Cannot Send Message to Oculix..!\n";

class StopEndToEnd : public ::testing::Test {
 protected:
  StopEndToEnd() { testing::MakeInstallation(folder, "good"); }

  testing::ProgramRun Run(const std::string& program,
                          const std::vector<std::string>& extra = {}) {
    return testing::RunInstalled(folder, program, extra);
  }

  // Holds the marker of a running oculix, as this test process, in the
  // marker folder that the installation's programs use.
  void HoldTheMarker() {
    ASSERT_EQ(setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1), 0);
    ASSERT_EQ(NativePlatform().ClaimSingleInstance("oculix"),
              InstanceClaim::kOnlyInstance);
  }

  TestFolder folder;
};

struct StopCase {
  const char* name;
  bool oculixRunning;
  // What lies in the folder before the run; null: nothing.
  const char* closeFileBefore;
  bool closeFileIsAFolder;
  bool succeeds;
  const char* errorMentions;  // null: standard error stays empty
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopCases : public StopEndToEnd,
                  public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopCases, SendsOnlyToARunningOculix) {
  const StopCase& c = GetParam();
  if (c.oculixRunning) HoldTheMarker();
  if (c.closeFileBefore != nullptr) {
    folder.Write("closeoculixfile", c.closeFileBefore);
  }
  if (c.closeFileIsAFolder) {
    std::filesystem::create_directory(folder.path() + "/closeoculixfile");
  }

  const auto stop = Run("oculixstop");

  EXPECT_EQ(stop.out, c.succeeds ? kSent : kNotSent);
  if (c.succeeds) {
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_EQ(stop.err, "");
    ASSERT_TRUE(
        std::filesystem::is_regular_file(folder.path() + "/closeoculixfile"));
    EXPECT_EQ(folder.Read("closeoculixfile"), "");  // an old content is cut
  } else {
    EXPECT_NE(stop.exitCode, 0);
    // One line that says what happened.
    EXPECT_THAT(testing::Lines(stop.err),
                ::testing::ElementsAre(HasSubstr(c.errorMentions)));
  }
  if (!c.oculixRunning && c.closeFileBefore == nullptr) {
    EXPECT_FALSE(folder.Exists("closeoculixfile"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopCases,
    ::testing::Values(
        StopCase{"NothingRuns", false, nullptr, false, false,
                 "no oculix is running"},
        StopCase{"OculixRuns", true, nullptr, false, true, nullptr},
        StopCase{"OldContentIsCut", true, "left over", false, true, nullptr},
        StopCase{"FileCannotBeMade", true, nullptr, true, false,
                 "cannot create closeoculixfile"}),
    [](const auto& info) { return std::string(info.param.name); });

// The marker is released when oculix ends: a stop after the end finds none
// and leaves nothing that the next start would take for a failed run.
TEST_F(StopEndToEnd, AfterOculixEndedTheNextStartIsClean) {
  testing::BackgroundProgram oculix(
      {folder.path() + "/oculix"}, folder.path(),
      testing::InstallationEnvironment(folder, {"FAKE_SUMS=0"}));
  ASSERT_TRUE(oculix.WaitForOutput("Starting up server-loop\n"))
      << oculix.Output() << oculix.Errors();
  EXPECT_EQ(Run("oculixstop").out, kSent);
  ASSERT_EQ(oculix.Wait(10), 0);

  const auto late = Run("oculixstop");
  EXPECT_EQ(late.out, kNotSent);
  EXPECT_NE(late.exitCode, 0);
  EXPECT_FALSE(folder.Exists("closeoculixfile"));

  // A refused view ends the next run soon; its cues are off.
  folder.Write("oculix.ini", "SOUND(OFF)\n");
  const auto next = Run("oculix", {"FAKE_SUMS=100000"});
  EXPECT_EQ(next.exitCode, 3);  // the refusal's own code
  EXPECT_THAT(next.out,
              StartsWith(std::string("Oculix ") + kVersion + " online! \n"));
  EXPECT_THAT(next.out,
              ::testing::Not(HasSubstr("Something went wrong in last run")));
}

}  // namespace
}  // namespace oculix
