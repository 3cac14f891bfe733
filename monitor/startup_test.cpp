#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "generated/version.h"
#include "monitor/monitor.h"
#include "settings/settings_file.h"
#include "tests/support/core_fixture.h"

namespace oculix {
namespace {

using ::testing::AllOf;
using testing::ConsoleCapture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kBanner = std::string("Oculix ") + kVersion +
                            " online! \n"
                            ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";

TEST(ThresholdTest, IsThePercentageOfThePixelsWithoutWrapping) {
  struct Case {
    uint32_t width, height, percentage, threshold;
  };
  const Case cases[] = {
      {640, 480, 3, 9216},
      {641, 481, 3, 9249},  // the quotient is truncated
      {640, 480, 0, 0},     // every changed pixel is movement
      {320, 240, 25, 19200},
      // Products beyond 32 bits do not wrap into a tiny threshold.
      {65536, 65536, 3, 128849018},
      {100000, 1000, 50, 50000000},
      {7680, 4320, 99, 32845824},
      // Beyond 32 bits the threshold stays at the largest count.
      {0xFFFFFFFFu, 0xFFFFFFFFu, 99, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteThreshold(c.width, c.height, c.percentage), c.threshold)
        << c.width << "x" << c.height << " at " << c.percentage;
  }
}

class StartupTest : public testing::CoreFixture {
 protected:
  // Ends the monitoring loop after `cycles` pauses of 50 ms.
  void CloseAfterCycles(int cycles) {
    platform.onPause = [this, cycles, seen = 0](testing::FakePlatform&,
                                                uint32_t ms) mutable {
      if (ms == 50 && ++seen == cycles) folder.Write("closeoculixfile", "");
    };
  }
};

TEST_F(StartupTest, SecondInstanceStopsAfterTheBannerWithoutTouchingAnything) {
  platform.instanceClaim = InstanceClaim::kAlreadyRunning;
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), 0);
  EXPECT_EQ(console.Finish(),
            std::string(kBanner) + "Oculix already running\n");
  EXPECT_THAT(EventsBesidesPauses(), ElementsAre("instance oculix"));
  EXPECT_TRUE(ModuleCalls().empty());
}

TEST_F(StartupTest, StaleCloseFileIsReportedAndRemovedBeforeTheInstanceTest) {
  folder.Write("closeoculixfile", "left over");
  platform.instanceClaim = InstanceClaim::kAlreadyRunning;
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), 0);
  EXPECT_EQ(console.Finish(), std::string(kBanner) +
                                  "Something went wrong in last run :S\n"
                                  "Oculix already running\n");
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
}

// A folder where the marker cannot be made still runs its camera, but the
// operator hears that oculixstop will not find it.
TEST_F(StartupTest, AMarkerThatCannotBeMadeIsToldAndTheRunGoesOn) {
  platform.instanceClaim = InstanceClaim::kFailed;
  ScriptSums("0");
  CloseAfterCycles(1);
  ConsoleCapture out(1);
  ConsoleCapture err(2);
  EXPECT_EQ(monitor.Run(), 0);
  EXPECT_THAT(out.Finish(), HasSubstr("Starting up server-loop\n"));
  EXPECT_THAT(testing::Lines(err.Finish()),
              Contains(AllOf(StartsWith("oculix: cannot make the marker "
                                        "oculix.lock in this folder"),
                             HasSubstr("oculixstop cannot find"))));
}

// A module that cannot be loaded ends with an error code, so that the
// service starts oculix again (and shows it failed) instead of staying off.
TEST_F(StartupTest, MissingCameraLibraryEndsThroughTailB) {
  UseModules("missing");
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), kExitCannotStart);
  EXPECT_EQ(console.Finish(),
            std::string(kBanner) +
                "Movement threshold is set @ 9216 \n\n"
                "InitVideo Could not find Lensmod.soFailed to init video dlls "
                "etc \n");
  EXPECT_THAT(EventsBesidesPauses(),
              ElementsAre("instance oculix",
                          "start Porthaven/Porthaven 0.0.0.0 80 in Porthaven",
                          "load Lensmod.so",
                          "copy stopped.jpg Porthaven/public_html/cap.jpg"));
  EXPECT_TRUE(platform.sounds.empty());
}

TEST_F(StartupTest, MissingMotionLibraryReleasesTheCameraInTailB) {
  UseModules("no_motion");
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), kExitCannotStart);
  EXPECT_THAT(console.Finish(),
              HasSubstr("InitVideo Something went wrong with Initializing "
                        "Motiscope\nFailed to init video dlls etc \n"));
  EXPECT_THAT(ModuleCallsBesidesFrames(),
              ElementsAre("UnInitForSnap", "UnInitCamera"));
  const auto events = EventsBesidesPauses();
  EXPECT_EQ(events.back(), "copy stopped.jpg Porthaven/public_html/cap.jpg");
}

TEST_F(StartupTest, FullRunCalibratesMonitorsAndEndsThroughTailA) {
  ScriptSums("0");
  CloseAfterCycles(3);
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), 0);
  const std::string out = console.Finish();
  EXPECT_THAT(out, HasSubstr(std::string(kBanner) +
                             "Movement threshold is set @ 9216 \n\n"
                             "InitVideo ok\n"
                             "You have 5 seconds to clear the viewpoint of the "
                             "camera.. \n"));
  EXPECT_THAT(out, HasSubstr("Security is now active!\n"));
  EXPECT_THAT(out, HasSubstr("Starting up server-loop\n"));

  EXPECT_THAT(ModuleCallsBesidesFrames(),
              ElementsAre("InitCamera", "InitForSnap", "InitMotiscope 640 480",
                          "UnInitForSnap", "UnInitCamera", "CloseMotiscope"));
  const auto events = EventsBesidesPauses();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 4], "sound Sounds/startstop.wav 0x20001");
  EXPECT_EQ(events[events.size() - 3], "free Lensmod.so");
  EXPECT_EQ(events[events.size() - 2], "free Motiscope.so");
  EXPECT_EQ(events.back(), "copy stopped.jpg Porthaven/public_html/cap.jpg");
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
}

// One limit for the frame, by side and by area: what lies beyond it is
// told and replaced by 640x480, so the camera, the frame buffer and the
// analysis always agree.
TEST_F(StartupTest, FrameBeyondTheLimitsFallsBackTo640x480) {
  constexpr const char* kBeyond = "is beyond the largest frame";
  constexpr const char* kBelow =
      "is below the smallest frame of 32x24 pixels, in which no person can "
      "be seen; 640x480 is used instead";
  struct Case {
    const char* size;
    bool allowed;
    const char* said = "";
  };
  const Case cases[] = {
      {"7680,4320", true},
      {"8192,4050", true},
      {"8192,24", true},
      {"32,24", true},
      {"8193,24", false, kBeyond},
      {"32,8193", false, kBeyond},
      {"8192,8192", false, kBeyond},
      {"7681,4320", false, kBeyond},
      {"65536,21846", false, kBeyond},
      // Too small for a person to be seen.
      {"1,1", false, kBelow},
      {"31,24", false, kBelow},
      {"32,23", false, kBelow},
      {"8192,1", false, kBelow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Monitor fresh(platform);
    folder.Write("oculix.ini", std::string("VIDEOSIZE(") + c.size + ")\n");
    ConsoleCapture out(1);
    ConsoleCapture err(2);
    fresh.settings() = MonitorSettings{};
    SettingsLines lines;
    ASSERT_TRUE(ReadSettingsFile("oculix.ini", lines));
    ApplySettings(lines, fresh.settings());
    const MonitorSettings asked = fresh.settings();
    fresh.CheckFrameSize();
    out.Finish();
    const std::string errors = err.Finish();
    if (c.allowed) {
      EXPECT_EQ(fresh.settings().captureWidth, asked.captureWidth);
      EXPECT_EQ(errors, "");
    } else {
      EXPECT_EQ(fresh.settings().captureWidth, 640u);
      EXPECT_EQ(fresh.settings().captureHeight, 480u);
      EXPECT_EQ(fresh.settings().resolutionRequest->width, 640u);
      EXPECT_THAT(errors, HasSubstr(c.said));
      EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);
    }
  }
}

TEST_F(StartupTest, TemporaryFilesLeftByAKilledRunAreRemoved) {
  folder.Write("Porthaven/public_html/cap.jpg.tmp", "half a picture");
  folder.Write("Porthaven/public_html/index.html.tmp", "half a page");
  folder.Write("Porthaven/public_html/alarms/x.jpg.tmp", "half");
  folder.Write("Porthaven/public_html/mine.txt", "a user's file");
  platform.instanceClaim = InstanceClaim::kOnlyInstance;
  ScriptSums("100000");  // calibration fails: the run ends early
  ConsoleCapture out(1);
  monitor.Run();
  out.Finish();
  EXPECT_FALSE(folder.Exists("Porthaven/public_html/cap.jpg.tmp"));
  EXPECT_FALSE(folder.Exists("Porthaven/public_html/index.html.tmp"));
  EXPECT_FALSE(folder.Exists("Porthaven/public_html/alarms/x.jpg.tmp"));
  EXPECT_TRUE(folder.Exists("Porthaven/public_html/mine.txt"));
}

TEST_F(StartupTest, ASecondInstanceLeavesTheOthersTemporaryFiles) {
  folder.Write("Porthaven/public_html/cap.jpg.tmp", "being written");
  platform.instanceClaim = InstanceClaim::kAlreadyRunning;
  ConsoleCapture out(1);
  monitor.Run();
  out.Finish();
  EXPECT_TRUE(folder.Exists("Porthaven/public_html/cap.jpg.tmp"));
}

TEST_F(StartupTest, StartupCuePlaysAfterOkAndIsFollowedBy100Ms) {
  ScriptSums("0");
  CloseAfterCycles(1);
  ConsoleCapture console;
  monitor.Run();
  console.Finish();
  EXPECT_TRUE(platform.watchingStopRequests);
  // The first cue of the run, then the pause before calibration.
  const auto it = std::find(platform.events.begin(), platform.events.end(),
                            "sound Sounds/startstop.wav 0x20001");
  ASSERT_NE(it, platform.events.end());
  ASSERT_NE(it + 1, platform.events.end());
  EXPECT_EQ(*(it + 1), "pause 100");
}

// A refusal shows: viewers see the stopped picture (before the message box,
// which may wait long for a click), and the exit code is not the 0 of a
// stop, so that a service manager starts oculix again.
TEST_F(StartupTest, RefusalShowsTheStoppedPictureAndEndsWithItsOwnCode) {
  ScriptSums("100000");
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), kExitRefusedToArm);
  EXPECT_NE(kExitRefusedToArm, 0);
  const std::string out = console.Finish();
  EXPECT_THAT(out, ::testing::Not(HasSubstr("Security is now active!")));
  ASSERT_EQ(platform.messageBoxes.size(), 1u);
  const auto events = EventsBesidesPauses();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events[events.size() - 4],
            "copy stopped.jpg Porthaven/public_html/cap.jpg");
  EXPECT_THAT(events[events.size() - 3], ::testing::StartsWith("box |"));
  EXPECT_EQ(events[events.size() - 2], "free Lensmod.so");
  EXPECT_EQ(events.back(), "free Motiscope.so");
  EXPECT_EQ(CountOf("copy stopped.jpg Porthaven/public_html/cap.jpg"), 1);
  EXPECT_EQ(CountOf("sound Sounds/startstop.wav 0x20001"), 1);  // the start's
  EXPECT_THAT(ModuleCallsBesidesFrames(),
              ElementsAre("InitCamera", "InitForSnap", "InitMotiscope 640 480",
                          "UnInitForSnap", "UnInitCamera", "CloseMotiscope"));
}

// oculixstop during calibration: a refusal ends the run as the stop would,
// with exit code 0, so that no service manager starts it again.
TEST_F(StartupTest, CloseFileDuringARefusedCalibrationEndsItForGood) {
  ScriptSums("100000");
  platform.onPause = [this](testing::FakePlatform& p, uint32_t ms) {
    if (ms == 100 && p.clock > 1002000) folder.Write("closeoculixfile", "");
  };
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), 0);
  console.Finish();
  EXPECT_TRUE(platform.messageBoxes.empty());
  EXPECT_FALSE(folder.Exists("closeoculixfile"));
  EXPECT_EQ(EventsBesidesPauses().back(),
            "copy stopped.jpg Porthaven/public_html/cap.jpg");
}

// A settings file that is there but cannot be read ends the run before
// anything starts: no page, no server, no module, no sound.
TEST_F(StartupTest, UnreadableSettingsFileEndsTheRunBeforeAnythingStarts) {
  ASSERT_EQ(mkfifo("oculix.ini", 0600), 0);
  ConsoleCapture out(1);
  ConsoleCapture err(2);
  EXPECT_EQ(monitor.Run(), 1);
  EXPECT_EQ(out.Finish(), kBanner);
  EXPECT_EQ(err.Finish(),
            "oculix: oculix.ini is not a plain file but a pipe; oculix does "
            "not start without its settings: make oculix.ini a plain text "
            "file of at most 1 MB that oculix may read, or remove it\n");
  EXPECT_THAT(EventsBesidesPauses(), ElementsAre("instance oculix"));
  EXPECT_FALSE(folder.Exists("Porthaven/public_html/index.html"));
  EXPECT_TRUE(ModuleCalls().empty());
}

// A stop request during calibration ends the run as after the loop: the
// modules are released and viewers see the stopped picture.
TEST_F(StartupTest, StopRequestDuringCalibrationEndsThroughTailA) {
  ScriptSums("0");
  platform.onPause = [](testing::FakePlatform& p, uint32_t ms) {
    if (ms == 100 && p.clock > 1000500) p.stopRequested = true;
  };
  ConsoleCapture console;
  EXPECT_EQ(monitor.Run(), 0);
  EXPECT_THAT(console.Finish(),
              ::testing::Not(HasSubstr("Security is now active!")));
  EXPECT_TRUE(platform.messageBoxes.empty());
  EXPECT_EQ(EventsBesidesPauses().back(),
            "copy stopped.jpg Porthaven/public_html/cap.jpg");
}

// Every platform failure a run can meet: the run goes on (or ends) as
// before, the console lines that claim success are left out, and the
// operator reads one line on standard error.
struct FailureCase {
  const char* name;
  const char* failingCall;
  const char* settingsFile;
  const char* errorText;    // in standard error
  const char* missingLine;  // not on standard output ("" for none)
};

class FailurePathTest : public StartupTest,
                        public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailurePathTest, IsToldOnStandardErrorAndTheRunGoesOn) {
  const FailureCase& c = GetParam();
  folder.Write("oculix.ini", c.settingsFile);
  folder.Write("Porthaven/public_html/index.html", "");
  platform.failing.insert(c.failingCall);
  // Movement after calibration, then the close file.
  ScriptSums("0*50,100000");
  CloseAfterCycles(3);
  ConsoleCapture out(1);
  ConsoleCapture err(2);
  EXPECT_EQ(monitor.Run(), 0);
  const std::string console = out.Finish();
  const std::string errors = err.Finish();
  EXPECT_THAT(errors, HasSubstr(c.errorText));
  // One line, however often the call failed.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
  if (c.missingLine[0] != '\0') {
    EXPECT_THAT(console, ::testing::Not(HasSubstr(c.missingLine)));
  }
  // The run reached its normal end all the same.
  EXPECT_THAT(console, HasSubstr("Starting up server-loop\n"));
  EXPECT_EQ(EventsBesidesPauses().back(),
            "copy stopped.jpg Porthaven/public_html/cap.jpg");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailurePathTest,
    ::testing::Values(
        FailureCase{"server", "start", "",
                    "cannot start the web server Porthaven/Porthaven: start "
                    "failed (test)",
                    ""},
        FailureCase{"lock", "lock", "LOCK\n",
                    "cannot lock the workstation: lock failed (test)",
                    "Locked Down Workstation!"},
        FailureCase{"command", "run", "ONLOCKEXECUTE(touch ran)\n",
                    "cannot run the on-alarm command: run failed (test)",
                    "Running Command"},
        FailureCase{"stopped_picture", "copy", "",
                    "cannot show that the monitor stopped: copy failed (test)",
                    ""},
        FailureCase{"sound", "sound", "",
                    "no sound device (sound failed (test)); sound cues are off",
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the web server did after its start decides whether the operator
// hears of it: one line with its reason when it does not serve the
// address and port of the settings, its own warnings when it does.
TEST_F(StartupTest, AWebServerThatDoesNotServeIsToldWithItsReason) {
  using Kind = ServerStart::Kind;
  struct Case {
    const char* name;
    ServerStart outcome;
    std::string errors;
  };
  const std::string notServed =
      "oculix: the web server does not serve PORTHAVEN(127.0.0.1,18106) of "
      "oculix.ini, so nobody sees the page: ";
  const std::vector<Case> cases = {
      {"serving", {Kind::kServing, 0, ""}, ""},
      {"serving with a warning",
       {Kind::kServing, 0, "Porthaven: serving every network\n"},
       "Porthaven: serving every network\n"},
      // The Porthaven of this folder serves that address and port already.
      {"already serving",
       {Kind::kEnded, 0, "Porthaven: already serving this folder\n"},
       "Porthaven: already serving this folder\n"},
      {"port held by another program",
       {Kind::kEnded, 1,
        "Porthaven: cannot listen on 127.0.0.1:18106: the port is already in "
        "use by another program; choose another port\n"},
       notServed +
           "cannot listen on 127.0.0.1:18106: the port is already in use by "
           "another program; choose another port\n"},
      {"last line is the reason",
       {Kind::kEnded, 2, "first\r\nPorthaven: bad port \"x\"\r\n"},
       notServed + "bad port \"x\"\n"},
      {"ended without a word",
       {Kind::kEnded, 134, ""},
       notServed + "it ended with code 134 without saying why\n"},
      {"no answer",
       {Kind::kNoAnswer, 0, ""},
       notServed + "it has not started serving within 10 s; see "
                   "Porthaven/porthaven.log\n"},
      {"untold", {Kind::kUntold, 0, ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Monitor fresh(platform);
    fresh.settings().serverAddress = "127.0.0.1";
    fresh.settings().serverPort = "18106";
    platform.serverStart = c.outcome;
    ConsoleCapture err(2);
    fresh.StartWebServer();
    EXPECT_EQ(err.Finish(), c.errors);
  }
}

TEST_F(StartupTest, SoundCuesStaySilentAfterTheDeviceFailedOnce) {
  platform.failing.insert("sound");
  ScriptSums("0");
  CloseAfterCycles(2);
  ConsoleCapture err(2);
  monitor.Run();
  err.Finish();
  EXPECT_EQ(platform.sounds.size(), 1u);
}

TEST_F(StartupTest, UnwritablePageIsToldOnceAndTheAlarmGoesOn) {
  // The page folder is a file: neither the pages, the snapshot nor the
  // alarm picture can be written.
  folder.Write("Porthaven/public_html", "not a folder");
  settings().onLockCommand = "touch ran";
  ScriptSums("0*50,100000");
  CloseAfterCycles(300);
  ConsoleCapture out(1);
  ConsoleCapture err(2);
  monitor.Run();
  monitor.record().Flush();
  out.Finish();
  const std::string errors = err.Finish();
  EXPECT_THAT(errors, HasSubstr("oculix: cannot write the live page: cannot "
                                "create Porthaven/public_html/index.html.tmp"));
  EXPECT_THAT(errors, HasSubstr("oculix: cannot write the snapshot: cannot "
                                "create Porthaven/public_html/cap.jpg.tmp"));
  EXPECT_THAT(errors,
              HasSubstr("oculix: cannot keep the alarm picture: cannot create "
                        "Porthaven/public_html/alarms/"));
  // Each said once. The clip's own line comes from its worker thread, when
  // it first tries the folder, so it may or may not have come yet; if it
  // has, it came once.
  std::istringstream lines(errors);
  std::map<std::string, int> told;
  for (std::string line; std::getline(lines, line);) {
    told[line.substr(0, line.find(':', std::string("oculix: ").size()))]++;
  }
  told.erase("oculix: cannot keep the alarm clip");
  EXPECT_EQ(told, (std::map<std::string, int>{
                      {"oculix: cannot keep the alarm picture", 1},
                      {"oculix: cannot write the live page", 1},
                      {"oculix: cannot write the live view", 1},
                      {"oculix: cannot write the snapshot", 1}}))
      << errors;
  EXPECT_LE(std::count(errors.begin(), errors.end(), '\n'), 5) << errors;
  EXPECT_GT(CountOf("sound Sounds/alarm.wav 0x20008"), 1);
}

}  // namespace
}  // namespace oculix
