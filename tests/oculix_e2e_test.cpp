// The real oculix and oculixstop, run in a temporary installation folder
// with the fake modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/installation.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::BackgroundProgram;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestFolder;

constexpr const char* kBanner =
    "Oculix 0.24 online! \n"
    ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";

class OculixEndToEnd : public ::testing::Test {
 protected:
  void Install(const std::string& modules) {
    testing::MakeInstallation(folder, modules);
  }
  testing::ProgramRun Run(const std::string& program,
                          std::vector<std::string> extraEnvironment = {}) {
    auto environment = testing::InstallationEnvironment(folder);
    environment.insert(environment.end(), extraEnvironment.begin(),
                       extraEnvironment.end());
    return testing::RunProgram({folder.path() + "/" + program}, folder.path(),
                               environment);
  }
  std::unique_ptr<BackgroundProgram> Start(
      std::vector<std::string> extraEnvironment = {}) {
    auto environment = testing::InstallationEnvironment(folder);
    environment.insert(environment.end(), extraEnvironment.begin(),
                       extraEnvironment.end());
    return std::make_unique<BackgroundProgram>(
        std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
        environment);
  }
  // The stand-in server writes its arguments once it ran.
  std::string ServerStartedWith() {
    for (int i = 0; i < 250 && !folder.Exists("Porthaven/started-with"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return folder.Read("Porthaven/started-with");
  }

  TestFolder folder;
};

TEST_F(OculixEndToEnd, WithoutCameraLibraryEndsThroughTailB) {
  Install("");
  folder.Write("Porthaven/public_html/cap.jpg", "an old snapshot");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Movement threshold is set @ 9216 \n\n"
                         "InitVideo Could not find Lensmod.soFailed to init "
                         "video dlls etc \n");
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            "the stopped picture");
  const auto server = testing::Lines(ServerStartedWith());
  ASSERT_EQ(server.size(), 2u);
  EXPECT_EQ(server[0], "0.0.0.0 80");
  EXPECT_THAT(server[1], EndsWith("/Porthaven"));
}

TEST_F(OculixEndToEnd, FrameBufferBeyond32BitsEndsWithExitCode1) {
  Install("good");
  folder.Write("oculix.ini", "VIDEOSIZE(70000,70000)\n");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 1);
  // 70000 * 3 * 70000 wraps modulo 2^32 before the division.
  EXPECT_EQ(run.out, std::string(kBanner) +
                         "Video Size set to 70000x70000 !\n"
                         "Movement threshold is set @ 18150981 \n\n"
                         "Failed to commit enough memory for frame switching , "
                         "closing \n");
  EXPECT_FALSE(folder.Exists("module-calls.log"));  // no module was touched
}

TEST_F(OculixEndToEnd, CameraLibraryWithoutSnapShotIsRefused) {
  Install("no_SnapShot");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, EndsWith("InitVideo Something went wrong with SnapShot\n"
                                "Failed to init video dlls etc \n"));
  EXPECT_THAT(testing::Lines(folder.Read("module-calls.log")),
              ::testing::ElementsAre("UnInitForSnap", "UnInitCamera"));
}

TEST_F(OculixEndToEnd, StaleCloseFileIsReportedAtTheNextStart) {
  Install("");
  // As a run that ended before it saw the file leaves it.
  folder.Write("closeoculixfile", "");

  const auto run = Run("oculix");
  EXPECT_THAT(run.out, StartsWith(std::string(kBanner) +
                                  "Something went wrong in last run :S\n"
                                  "Movement threshold is set @ 9216 \n"));
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
}

TEST_F(OculixEndToEnd, RunsUntilStoppedAndRefusesASecondInstance) {
  Install("good");
  folder.Write("Porthaven/public_html/cap.jpg", "a snapshot");
  auto oculix = Start({"FAKE_SUMS=0"});
  ASSERT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
      << oculix->Output() << oculix->Errors();

  const auto second = Run("oculix");
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.out, std::string(kBanner) + "Oculix already running\n");

  const auto stop = Run("oculixstop");
  EXPECT_EQ(stop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(oculix->Wait(10), 0);
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            "the stopped picture");

  const std::string out = oculix->Output();
  EXPECT_THAT(out, StartsWith(std::string(kBanner) +
                              "Movement threshold is set @ 9216 \n\n"
                              "InitVideo ok\n"
                              "You have 5 seconds to clear the viewpoint of "
                              "the camera.. \n"));
  EXPECT_THAT(out, HasSubstr("Security is now active!\nNew Jpeg Image ok\n"
                             "Starting up server-loop\n"));
  const auto calls = testing::Lines(folder.Read("module-calls.log"));
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3], "UnInitForSnap");
  EXPECT_EQ(calls[calls.size() - 2], "UnInitCamera");
  EXPECT_EQ(calls.back(), "CloseMotiscope");
}

TEST_F(OculixEndToEnd, RefusedCalibrationEndsThroughTailC) {
  Install("good");
  folder.Write("Porthaven/public_html/cap.jpg", "a snapshot");
  // Without sounds, as the 50 "clear_viewpoint" cues would each play through.
  folder.Write("oculix.ini", "SOUND(OFF)\n");
  const auto run = Run("oculix", {"FAKE_SUMS=100000"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Security is now active!")));
  EXPECT_THAT(run.err,
              HasSubstr("Oculix cannot establish a movement free view"));
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"), "a snapshot");
}

}  // namespace
}  // namespace oculix
