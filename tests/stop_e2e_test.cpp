// The real oculixstop, run in a temporary installation folder, with and
// without an oculix holding the single-instance marker of that folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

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

  // Holds the marker of a running oculix of the folder (the working folder
  // of this test), as this test process.
  void HoldTheMarker() {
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

// The runtime folder an oculix or oculixstop runs with: the installation
// folder, none, or one shared by all (/tmp).
enum class Runtime { kOwn, kNone, kOther };

// Environment entries for `runtime`; a bare name unsets the variable.
std::vector<std::string> RuntimeEntries(Runtime runtime,
                                        const TestFolder& folder) {
  switch (runtime) {
    case Runtime::kOwn:
      return {"XDG_RUNTIME_DIR=" + folder.path()};
    case Runtime::kNone:
      return {"XDG_RUNTIME_DIR"};
    case Runtime::kOther:
      return {"XDG_RUNTIME_DIR=/tmp"};
  }
  return {};
}

// The marker is claimed right after the banner, before this line.
constexpr const char* kPastTheMarker = "Movement threshold is set @";

// An installation of the fake modules in `folder` (made unless there) and
// its oculix, with the runtime folder of `runtime`, which calibrates and
// runs until it is stopped; with `claimed`, once it holds the marker.
std::unique_ptr<testing::BackgroundProgram> StartOculix(
    const TestFolder& folder, Runtime runtime, bool claimed = true) {
  if (!folder.Exists("oculix")) testing::MakeInstallation(folder, "good");
  auto environment = testing::InstallationEnvironment(folder);
  const auto entries = RuntimeEntries(runtime, folder);
  environment.insert(environment.end(), entries.begin(), entries.end());
  environment.push_back("FAKE_SUMS=0");
  auto oculix = std::make_unique<testing::BackgroundProgram>(
      std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
      environment);
  if (claimed && !oculix->WaitForOutput(kPastTheMarker)) {
    ADD_FAILURE() << "oculix did not start: " << oculix->Output()
                  << oculix->Errors();
  }
  return oculix;
}

testing::ProgramRun RunStop(const TestFolder& folder, Runtime runtime) {
  auto environment = testing::InstallationEnvironment(folder);
  const auto entries = RuntimeEntries(runtime, folder);
  environment.insert(environment.end(), entries.begin(), entries.end());
  return testing::RunProgram({folder.path() + "/oculixstop"}, folder.path(),
                             environment);
}

struct EnvironmentCase {
  const char* name;
  Runtime oculixRuntime;
  Runtime stopRuntime;
  bool stopInAnotherFolder;
};

void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }

class StopEnvironments : public ::testing::TestWithParam<EnvironmentCase> {};

// oculixstop finds exactly the oculix of its working folder, whatever
// either's session environment says.
TEST_P(StopEnvironments, FindsExactlyTheOculixOfItsFolder) {
  const EnvironmentCase& c = GetParam();
  TestFolder watched;
  auto oculix = StartOculix(watched, c.oculixRuntime);

  if (c.stopInAnotherFolder) {
    TestFolder other;
    testing::MakeInstallation(other, "good");  // nothing runs there
    const auto stop = RunStop(other, c.stopRuntime);
    EXPECT_EQ(stop.out, kNotSent);
    EXPECT_EQ(stop.exitCode, 1);
    EXPECT_THAT(stop.err, HasSubstr("no oculix is running"));
    EXPECT_FALSE(other.Exists("closeoculixfile"));
    EXPECT_FALSE(other.Exists("oculix.lock"));
    EXPECT_FALSE(watched.Exists("closeoculixfile"));
    // Still running, and stopped from its own folder.
    EXPECT_EQ(RunStop(watched, Runtime::kOwn).out, kSent);
  } else {
    const auto stop = RunStop(watched, c.stopRuntime);
    EXPECT_EQ(stop.out, kSent);
    EXPECT_EQ(stop.exitCode, 0);
    EXPECT_EQ(stop.err, "");
  }
  EXPECT_EQ(oculix->Wait(), 0) << oculix->Errors();
  EXPECT_THAT(oculix->Output(), HasSubstr("Starting up server-loop\n"));
  EXPECT_FALSE(watched.Exists("closeoculixfile"));  // taken by oculix
}

INSTANTIATE_TEST_SUITE_P(
    Table, StopEnvironments,
    ::testing::Values(EnvironmentCase{"BothWithOneRuntimeFolder", Runtime::kOwn,
                                      Runtime::kOwn, false},
                      EnvironmentCase{"StopWithoutRuntimeFolder", Runtime::kOwn,
                                      Runtime::kNone, false},
                      EnvironmentCase{"OculixWithoutRuntimeFolder",
                                      Runtime::kNone, Runtime::kOwn, false},
                      EnvironmentCase{"StopWithAnotherRuntimeFolder",
                                      Runtime::kOwn, Runtime::kOther, false},
                      EnvironmentCase{"StopInAnotherFolder", Runtime::kOther,
                                      Runtime::kOther, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct SecondStartCase {
  const char* name;
  bool sameFolder;
  Runtime secondRuntime;
  bool refused;
};

void PrintTo(const SecondStartCase& c, std::ostream* os) { *os << c.name; }

class SecondStarts : public ::testing::TestWithParam<SecondStartCase> {};

// One oculix per folder, whatever the environment; folders of one user run
// side by side.
TEST_P(SecondStarts, OneOculixPerFolder) {
  const SecondStartCase& c = GetParam();
  TestFolder first;
  auto running = StartOculix(first, Runtime::kOther);

  std::unique_ptr<TestFolder> other;
  if (!c.sameFolder) other = std::make_unique<TestFolder>();
  const TestFolder& second = c.sameFolder ? first : *other;
  auto next = StartOculix(second, c.secondRuntime, !c.refused);
  if (c.refused) {
    EXPECT_EQ(next->Wait(), 0);
    EXPECT_THAT(next->Output(), HasSubstr("Oculix already running\n"));
    EXPECT_THAT(next->Output(), ::testing::Not(HasSubstr(kPastTheMarker)));
  } else {
    EXPECT_EQ(RunStop(second, Runtime::kOwn).out, kSent);
    EXPECT_EQ(next->Wait(), 0) << next->Errors();
    EXPECT_THAT(next->Output(), HasSubstr("Starting up server-loop\n"));
  }
  EXPECT_EQ(RunStop(first, Runtime::kOwn).out, kSent);
  EXPECT_EQ(running->Wait(), 0) << running->Errors();
}

INSTANTIATE_TEST_SUITE_P(
    Table, SecondStarts,
    ::testing::Values(SecondStartCase{"SameFolderSameRuntimeFolder", true,
                                      Runtime::kOther, true},
                      SecondStartCase{"SameFolderWithoutRuntimeFolder", true,
                                      Runtime::kNone, true},
                      SecondStartCase{"SameFolderAnotherRuntimeFolder", true,
                                      Runtime::kOwn, true},
                      SecondStartCase{"AnotherFolderSameRuntimeFolder", false,
                                      Runtime::kOther, false},
                      SecondStartCase{"AnotherFolderWithoutRuntimeFolder",
                                      false, Runtime::kNone, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace oculix
