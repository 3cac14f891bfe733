// Results the monitor must not ignore: a motion module that says no, and a
// control file that cannot be removed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "monitor/monitor.h"
#include "tests/support/loop_fixture.h"
#include "tests/support/waiting.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using ::testing::HasSubstr;
using ::testing::Not;

using testing::kAlarmSound;
using testing::kBlip;

using RefusalTest = testing::LoopFixture;

TEST_F(RefusalTest, AMotionModuleThatRefusesToStartIsNotArmedOn) {
  ScriptMotionResults("1", "0",
                      "mask.png leaves 0.0% of the view watched (test)");
  ASSERT_TRUE(monitor.PrepareFrames());
  ConsoleCapture err(2);
  EXPECT_FALSE(monitor.BindModules());
  EXPECT_EQ(err.Finish(),
            "oculix: the motion module refuses to start: mask.png leaves "
            "0.0% of the view watched (test); oculix does not arm without "
            "it\n");
}

// Sums of 0 from a module that judged nothing are no calm view.
TEST_F(RefusalTest, FramesRefusedDuringCalibrationAreARefusalToArm) {
  struct Case {
    const char* passes;
    const char* when;
  };
  const Case cases[] = {{"0", "from the first frame"},
                        {"1*20,0", "among the judged frames"}};
  for (const Case& c : cases) {
    testing::FakePlatform platform;
    Monitor other(platform);
    platform.libraryFolder = this->platform.libraryFolder;
    ScriptMotionResults(c.passes);
    ScriptSums("0");
    ASSERT_TRUE(other.PrepareFrames());
    ASSERT_TRUE(other.BindModules());
    ConsoleCapture out;
    ConsoleCapture err(2);
    EXPECT_FALSE(other.CalibrateView()) << c.when;
    const std::string told = err.Finish();
    EXPECT_THAT(out.Finish(), Not(HasSubstr("Security is now active!")))
        << c.when;
    EXPECT_EQ(testing::CountOf(told,
                               "oculix: the motion module refuses the frames "
                               "(refused (test)); oculix does not arm\n"),
              1u)
        << c.when << ": " << told;
    // Viewers see that nothing guards the room.
    EXPECT_THAT(platform.events, ::testing::Contains(HasSubstr("stopped.jpg")))
        << c.when;
    other.ReleaseModules();
  }
}

// Once armed, frames the module refuses are an alarm (as a covered camera
// is), said once however long it lasts, and again after a recovery.
TEST_F(RefusalTest, FramesRefusedOnceArmedRaiseTheAlarmAndAreSaidOnce) {
  ScriptSums("0");
  ScriptMotionResults("1*3,0*10,1*3,0");
  RunCycles(20);
  EXPECT_GE(CountOf(kAlarmSound), 1);
  const std::string line =
      "oculix: the motion module refuses the frames: refused (test); oculix "
      "raises the alarm, as it cannot see movement\n";
  EXPECT_EQ(testing::CountOf(errors, line), 2u) << errors;
}

TEST_F(RefusalTest, AStopFileThatCannotBeRemovedIsObeyedOnceAndSaidOnce) {
  platform.calls.Fail(testing::SystemCall::kRemove, EACCES, "stopoculixfile");
  folder.Write("stopoculixfile", "");
  ScriptSums("0");
  RunCycles(30);
  EXPECT_EQ(CountOf(kBlip), 1);
  EXPECT_EQ(testing::CountOf(errors,
                             "oculix: cannot remove stopoculixfile "
                             "(Permission denied); it is "
                             "obeyed once, and again only when it is "
                             "written anew: let the user running "
                             "oculix remove files in this folder\n"),
            1u)
      << errors;
}

}  // namespace
}  // namespace oculix
