// Two installations of one user side by side, each watching its own MJPEG
// camera on loopback with our real camera and motion modules: both arm, an
// intruder in one camera alarms only that installation, and oculixstop in
// each folder stops only its own oculix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lensmod/testing/loopback_camera.h"
#include "tests/support/installation.h"
#include "tests/support/test_folder.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using lensmod::testing::LoopbackCamera;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kArmed = "Security is now active!\n";
constexpr const char* kAlarm = "Running Command touch alarm-ran !\n";

// A 640x480 camera at 10 frames a second: a calm grey room until an
// intruder is let in, then a dark view. Counts the frames it sent.
class Camera {
 public:
  Camera()
      : calm_(lensmod::testing::SolidJpeg(640, 480, 128, 128, 128)),
        intruder_(lensmod::testing::SolidJpeg(640, 480, 20, 24, 30)),
        camera_([this](int, LoopbackCamera::Connection& c) {
          c.Send(lensmod::testing::kMultipartAnswer);
          // The camera's own pace, as a real one sends.
          while (c.SendPart(intruder_in_.load() ? intruder_ : calm_)) {
            ++sent_;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}

  std::string url() const { return camera_.url(); }
  void LetTheIntruderIn() { intruder_in_ = true; }
  int sent() const { return sent_.load(); }

 private:
  const std::string calm_;
  const std::string intruder_;
  std::atomic<bool> intruder_in_{false};
  std::atomic<int> sent_{0};
  LoopbackCamera camera_;
};

// One installation folder with its own camera and its oculix.
struct Installation {
  explicit Installation(Camera& camera) {
    testing::MakeInstallation(folder, "real");
    folder.Write("oculix.ini", "SOUND(OFF)\nONLOCKEXECUTE(touch alarm-ran)\n");
    environment = testing::InstallationEnvironment(folder);
    // One user's session: the same runtime folder for both installations.
    environment.push_back("XDG_RUNTIME_DIR=/tmp");
    environment.push_back("LENSMOD_SOURCE=" + camera.url());
    oculix = std::make_unique<testing::BackgroundProgram>(
        std::vector<std::string>{folder.path() + "/oculix"}, folder.path(),
        environment);
  }

  testing::ProgramRun Stop() const {
    return testing::RunProgram({folder.path() + "/oculixstop"}, folder.path(),
                               environment);
  }

  testing::TestFolder folder;
  std::vector<std::string> environment;
  std::unique_ptr<testing::BackgroundProgram> oculix;
};

TEST(TwoInstallationsEndToEnd, EachAlarmsOnItsOwnCameraAndStopsOnItsOwn) {
  Camera gardenCamera;
  Camera doorCamera;
  Installation garden(gardenCamera);
  Installation door(doorCamera);

  ASSERT_TRUE(garden.oculix->WaitForOutput(kArmed, 60))
      << garden.oculix->Output() << garden.oculix->Errors();
  ASSERT_TRUE(door.oculix->WaitForOutput(kArmed, 60))
      << door.oculix->Output() << door.oculix->Errors();

  gardenCamera.LetTheIntruderIn();
  ASSERT_TRUE(garden.oculix->WaitForOutput(kAlarm, 30))
      << garden.oculix->Output() << garden.oculix->Errors();
  ASSERT_TRUE(testing::WaitUntil([&] {
    return garden.folder.Exists("alarm-ran");
  })) << "the on-alarm command did not run in the garden's folder";
  // The door's camera went on sending its calm room for two more seconds
  // after the garden's alarm, and the door's oculix took them in.
  const int doorFramesAtAlarm = doorCamera.sent();
  ASSERT_TRUE(testing::WaitUntil(
      [&] { return doorCamera.sent() >= doorFramesAtAlarm + 20; }));
  EXPECT_THAT(door.oculix->Output(), Not(HasSubstr("Running Command")));
  EXPECT_FALSE(door.folder.Exists("alarm-ran"));

  // oculixstop in the garden's folder ends the garden's oculix only.
  const auto gardenStop = garden.Stop();
  EXPECT_EQ(gardenStop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(gardenStop.exitCode, 0);
  EXPECT_EQ(garden.oculix->Wait(30), 0) << garden.oculix->Errors();
  EXPECT_FALSE(door.folder.Exists("closeoculixfile"));
  const auto again = garden.Stop();
  EXPECT_EQ(again.out, "Cannot Send Message to Oculix..!\n");
  EXPECT_EQ(again.exitCode, 1);

  // The door's oculix still runs and watches: its intruder alarms it.
  doorCamera.LetTheIntruderIn();
  ASSERT_TRUE(door.oculix->WaitForOutput(kAlarm, 30))
      << door.oculix->Output() << door.oculix->Errors();
  const auto doorStop = door.Stop();
  EXPECT_EQ(doorStop.out, "Termination Message to Oculix Sent..!\n");
  EXPECT_EQ(door.oculix->Wait(30), 0) << door.oculix->Errors();
}

}  // namespace
}  // namespace oculix
