// The real oculix and oculixstop, run in a temporary installation folder
// with the fake modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "generated/version.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::BackgroundProgram;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::TestFolder;

const std::string kBanner = std::string("Oculix ") + kVersion +
                            " online! \n"
                            ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";

class OculixEndToEnd : public ::testing::Test {
 protected:
  void Install(const std::string& modules) {
    testing::MakeInstallation(folder, modules);
  }
  testing::ProgramRun Run(const std::string& program,
                          const std::vector<std::string>& extra = {}) {
    return testing::RunInstalled(folder, program, extra);
  }
  std::unique_ptr<BackgroundProgram> Start(
      const std::vector<std::string>& extra = {}) {
    return std::make_unique<BackgroundProgram>(
        std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
        testing::InstallationEnvironment(folder, extra));
  }
  // The stand-in server writes its arguments once it ran.
  std::string ServerStartedWith() {
    // The bound only keeps a broken start from hanging the test.
    EXPECT_TRUE(testing::WaitUntil(
        [this] { return folder.Exists("Porthaven/started-with"); },
        std::chrono::seconds(30)))
        << "the web server was never started";
    return folder.Read("Porthaven/started-with");
  }

  TestFolder folder;
};

// A module that cannot be loaded ends with code 1: the service starts
// oculix again instead of leaving the house unguarded.
TEST_F(OculixEndToEnd, WithoutCameraLibraryEndsThroughTailB) {
  Install("");
  folder.Write("Porthaven/public_html/cap.jpg", "an old snapshot");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 1);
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

TEST_F(OculixEndToEnd, FrameBeyondTheLimitFallsBackTo640x480) {
  Install("");
  folder.Write("oculix.ini", "VIDEOSIZE(70000,70000)\n");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 1);  // no modules in this folder
  EXPECT_THAT(run.out, StartsWith(std::string(kBanner) +
                                  "Video Size set to 70000x70000 !\n"
                                  "Movement threshold is set @ 9216 \n\n"));
  EXPECT_THAT(run.err, HasSubstr("oculix: VIDEOSIZE(70000,70000) is beyond the "
                                 "largest frame"));
}

// The arguments a user may try: help and version start nothing.
TEST_F(OculixEndToEnd, HelpVersionAndUnknownArguments) {
  Install("good");
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out;
    const char* err;
  };
  const Case cases[] = {
      {{"--help"}, 0, "Usage: oculix [--help | --version]", ""},
      {{"--version"}, 0, std::string("oculix ") + kVersion + "\n", ""},
      {{"-x"}, 2, "", "oculix: unknown argument \"-x\""},
      {{"--help", "more"}, 2, "", "oculix: unknown argument \"--help\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    std::vector<std::string> argv = {folder.path() + "/oculix"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const auto run = testing::RunProgram(
        argv, folder.path(), testing::InstallationEnvironment(folder));
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_THAT(run.out, StartsWith(c.out));
    EXPECT_THAT(run.err, StartsWith(c.err));
    // Nothing was started: no page, no server, no module.
    EXPECT_FALSE(folder.Exists("Porthaven/public_html/index.html"));
    EXPECT_FALSE(folder.Exists("Porthaven/started-with"));
    EXPECT_FALSE(folder.Exists("module-calls.log"));
  }
}

TEST_F(OculixEndToEnd, CameraLibraryWithoutSnapShotIsRefused) {
  Install("no_SnapShot");
  const auto run = Run("oculix");
  EXPECT_EQ(run.exitCode, 1);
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

// A refusal to arm shows: the page's snapshot is the stopped picture, as
// after a stop, and the exit code tells a service manager to start oculix
// again.
TEST_F(OculixEndToEnd, RefusedCalibrationShowsTheStoppedPicture) {
  Install("good");
  folder.Write("Porthaven/public_html/cap.jpg", "a snapshot");
  // Without sounds, as the 50 "clear_viewpoint" cues would each play through.
  folder.Write("oculix.ini", "SOUND(OFF)\n");
  const auto run = Run("oculix", {"FAKE_SUMS=100000"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("Security is now active!")));
  EXPECT_THAT(run.err,
              HasSubstr("Oculix cannot establish a movement free view"));
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            "the stopped picture");
  EXPECT_THAT(folder.Read("Porthaven/public_html/index.html"),
              HasSubstr("<img src=\"cap.jpg\">"));
  EXPECT_EQ(testing::Lines(folder.Read("module-calls.log")).back(),
            "CloseMotiscope");
}

// A settings file that is there but cannot be read as plain text ends
// oculix before anything starts: no page, no web server, no module, exit 1
// and one line saying why.
TEST_F(OculixEndToEnd, ASettingsFileThatCannotBeReadEndsOculixFirst) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void()> make;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"over 1 MB",
       [this] {
         folder.Write("oculix.ini", "PORTHAVEN(127.0.0.1,8080)\n" +
                                        std::string(1024 * 1024, '#'));
       },
       "oculix.ini is larger than 1 MB"},
      {"pipe",
       [this] {
         ASSERT_EQ(mkfifo((folder.path() + "/oculix.ini").c_str(), 0600), 0);
       },
       "oculix.ini is not a plain file but a pipe"},
      {"link to a device",
       [this] {
         fs::create_symlink("/dev/zero", folder.path() + "/oculix.ini");
       },
       "oculix.ini is not a plain file but a device"},
      {"link to nothing",
       [this] {
         fs::create_symlink("gone.ini", folder.path() + "/oculix.ini");
       },
       "oculix.ini is a link to a file that is missing"},
      {"UTF-16",
       [this] {
         folder.Write("oculix.ini", std::string("\xff\xfeS\0O\0U\0N\0D\0", 12));
       },
       "oculix.ini holds NUL bytes, so it is not plain text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Install("good");
    fs::remove(folder.path() + "/Porthaven/started-with");
    fs::remove_all(folder.path() + "/Porthaven/public_html/index.html");
    fs::remove(folder.path() + "/module-calls.log");
    fs::remove(folder.path() + "/oculix.ini");
    c.make();
    const auto run = Run("oculix");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, kBanner);
    EXPECT_THAT(run.err, StartsWith(std::string("oculix: ") + c.reason));
    EXPECT_THAT(run.err, EndsWith("; oculix does not start without its "
                                  "settings: make oculix.ini a plain text "
                                  "file of at most 1 MB that oculix may read, "
                                  "or remove it\n"));
    EXPECT_EQ(testing::CountOf(run.err, "\n"), 1u);
    EXPECT_FALSE(folder.Exists("Porthaven/public_html/index.html"));
    EXPECT_FALSE(folder.Exists("Porthaven/started-with"));
    EXPECT_FALSE(folder.Exists("module-calls.log"));
  }
}

// A camera that gives no picture yet: oculix waits, says once why, and
// calibrates when the first picture comes.
TEST_F(OculixEndToEnd, WaitsForTheCamerasFirstPictureBeforeCalibrating) {
  Install("good");
  folder.Write("oculix.ini", "SOUND(OFF)\n");
  folder.Write("Porthaven/public_html/cap.jpg", "a snapshot of last week");
  auto oculix = Start({"FAKE_SUMS=0", "FAKE_SOURCE=0*50,1",
                       "FAKE_SOURCE_REASON=http://cam/video.mjpg answers 401 "
                       "Unauthorized: check the user and password"});
  ASSERT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
      << oculix->Output() << oculix->Errors();
  EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
            "the stopped picture");
  EXPECT_EQ(Run("oculixstop").exitCode, 0);
  EXPECT_EQ(oculix->Wait(10), 0);
  EXPECT_EQ(oculix->Errors(),
            "oculix: waiting for the camera's first picture before "
            "calibrating: http://cam/video.mjpg answers 401 Unauthorized: "
            "check the user and password\n");
  EXPECT_THAT(oculix->Output(),
              HasSubstr("InitVideo ok\nYou have 5 seconds to clear the "
                        "viewpoint of the camera.. \n"));
  const auto calls = testing::Lines(folder.Read("module-calls.log"));
  EXPECT_EQ(std::count(calls.begin(), calls.end(),
                       std::string("InitMotiscope 640 480")),
            2);
}

// True once no signal waits for delivery to `pid` any more.
bool SignalsDelivered(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if ((line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) &&
        line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) !=
            std::string::npos) {
      return false;
    }
  }
  return true;
}

// Ctrl+C, a service manager's stop and a closed terminal end oculix the
// way the close file does: modules released, the stopped picture shown,
// exit code 0.
TEST_F(OculixEndToEnd, EachStopSignalShutsDownCleanly) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    Install("good");
    folder.Write("Porthaven/public_html/cap.jpg", "a snapshot");
    folder.Write("module-calls.log", "");
    auto oculix = Start({"FAKE_SUMS=0"});
    ASSERT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"))
        << oculix->Output() << oculix->Errors();
    ASSERT_EQ(kill(oculix->pid(), signal), 0);
    EXPECT_EQ(oculix->Wait(10), 0);
    EXPECT_EQ(folder.Read("Porthaven/public_html/cap.jpg"),
              "the stopped picture");
    const auto calls = testing::Lines(folder.Read("module-calls.log"));
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls.back(), "CloseMotiscope");
  }
}

TEST_F(OculixEndToEnd, SecondSignalWhileShuttingDownEndsAtOnce) {
  Install("good");
  folder.Write("Porthaven/public_html/cap.jpg", "a snapshot");
  auto oculix = Start({"FAKE_SUMS=0"});
  ASSERT_TRUE(oculix->WaitForOutput("Starting up server-loop\n"));
  ASSERT_EQ(kill(oculix->pid(), SIGTERM), 0);
  // The first request must have arrived, or the two would merge into one.
  ASSERT_TRUE(
      testing::WaitUntil([&] { return SignalsDelivered(oculix->pid()); }));
  ASSERT_EQ(kill(oculix->pid(), SIGTERM), 0);
  EXPECT_EQ(oculix->Wait(10), 128 + SIGTERM);
}

// On a machine without a sound card, with the audio driver SDL picks by
// itself: one line says the cues are off, and nothing the audio libraries
// print reaches the console, however many alarms come.
TEST_F(OculixEndToEnd, NoSoundCardIsOneLineAndThenSilence) {
  if (std::filesystem::exists("/dev/snd")) {
    GTEST_SKIP() << "this machine has a sound card";
  }
  Install("good");
  folder.Write("sums", "0");
  std::vector<std::string> environment;
  for (const auto& entry : testing::InstallationEnvironment(folder)) {
    if (entry.rfind("SDL_AUDIODRIVER=", 0) != 0) environment.push_back(entry);
  }
  environment.push_back("FAKE_SUMS_FILE=" + folder.path() + "/sums");
  BackgroundProgram oculix({folder.path() + "/oculix"}, folder.path(),
                           environment);
  ASSERT_TRUE(oculix.WaitForOutput("Starting up server-loop\n"));
  folder.Write("sums", "100000");  // an alarm in every cycle
  EXPECT_TRUE(testing::WaitUntil([&] {
    return testing::CountOf(oculix.Output(), "Starting up") == 1 &&
           testing::CountOf(folder.Read("Porthaven/public_html/index.html"),
                            "#FF0000") == 1;
  }));
  folder.Write("closeoculixfile", "");
  EXPECT_EQ(oculix.Wait(testing::kEndAfterAlarmSeconds), 0);
  const auto lines = testing::Lines(oculix.Errors());
  std::vector<std::string> said;
  for (const auto& line : lines) {
    if (!line.empty()) said.push_back(line);
  }
  ASSERT_EQ(said.size(), 1u) << oculix.Errors();
  EXPECT_THAT(said[0], StartsWith("oculix: no sound device ("));
  EXPECT_THAT(said[0],
              EndsWith("sound cues are off until oculix is restarted"));
}

}  // namespace
}  // namespace oculix
