// Calibration: proves the view is calm before the monitor arms itself,
// on real pictures of the camera only.
#include <cstdio>

#include "contract/calibration_frames.h"
#include "monitor/control_files.h"
#include "monitor/monitor.h"

namespace oculix {
namespace {

constexpr uint32_t kMostPassesWithMovement = 30;
constexpr uint32_t kBeepIntervalMs = 1000;
// A camera that is just being opened may take a moment for its first
// picture; only a longer wait is worth a line.
constexpr uint32_t kQuietWaitMs = 3000;
constexpr uint32_t kWaitPauseMs = 100;

constexpr const char* kRefusal =
    "Oculix cannot establish a movement free view , possible solutions , you "
    "are standing in front of the camera and moving , increase room "
    "lightning , increase video movement threshold ";

}  // namespace

bool Monitor::WaitForPicture(bool tell) {
  const uint32_t since = platform_.TickMs();
  bool told = !tell;
  while (!state_.pictureReal) {
    // The wait has no end of its own (a wrong password), so the ways to
    // stop oculix work during it.
    if (platform_.StopRequested()) return false;
    if (controlFiles_.Consume(kCloseControlFile)) {
      state_.closeRequested = true;
      return false;
    }
    if (!told && IntervalPassed(since, kQuietWaitMs, platform_.TickMs())) {
      told = true;
      // Not armed: no viewer may take an old picture for a guarded room.
      ShowStoppedPicture();
      std::fflush(stdout);
      std::fprintf(stderr,
                   "oculix: waiting for the camera's first picture before "
                   "calibrating: %s\n",
                   state_.sourceReason.c_str());
    }
    platform_.PauseMs(kWaitPauseMs);
    CaptureFrame();
  }
  return true;
}

Monitor::Judgement Monitor::JudgeView() {
  uint32_t movementCount = 0;
  uint32_t lastBeepTick = 0;

  for (uint32_t pass = 0; pass < kWarmUpFrames; ++pass) {
    if (platform_.StopRequested()) return Judgement::kStopped;
    CaptureFrame();
    if (!state_.pictureReal) {
      return pass == 0 ? Judgement::kNoPicture : Judgement::kPictureLost;
    }
    if (state_.motionRefused) return Judgement::kMotionRefused;
    // Said once the camera gives pictures, not before a wait for one.
    if (pass == 0) {
      std::puts("You have 5 seconds to clear the viewpoint of the camera.. ");
    }
    platform_.PauseMs(5);
  }

  for (uint32_t pass = 0; pass < kJudgedFrames; ++pass) {
    if (platform_.StopRequested()) return Judgement::kStopped;
    platform_.PauseMs(100);
    CaptureFrame();
    if (!state_.pictureReal) return Judgement::kPictureLost;
    if (state_.motionRefused) return Judgement::kMotionRefused;
    if (MovementSeen()) {
      sounds_.PlaySoundCue("clear_viewpoint", false, false);
      ++movementCount;
    }
    if (IntervalPassed(lastBeepTick, kBeepIntervalMs, platform_.TickMs())) {
      lastBeepTick = platform_.TickMs();
      std::printf("Beep ");
      sounds_.PlaySoundCue("blip", false, true);
    }
  }
  return movementCount <= kMostPassesWithMovement ? Judgement::kArmed
                                                  : Judgement::kRefused;
}

bool Monitor::CalibrateView() {
  bool tell = true;
  for (;;) {
    switch (JudgeView()) {
      case Judgement::kArmed:
        std::puts("Security is now active!");
        return true;
      case Judgement::kStopped:
        return false;
      case Judgement::kMotionRefused:
        // Calm sums from a module that judged nothing prove no calm view.
        ShowStoppedPicture();
        report_.Once("motion", "the motion module refuses the frames (" +
                                   MotionRefusal(motion_) +
                                   "); oculix does not arm");
        return false;
      case Judgement::kNoPicture:
        if (!WaitForPicture(tell)) return false;
        continue;
      case Judgement::kPictureLost:
        // Never armed on grey frames: calibrate again once the picture is
        // back.
        std::fflush(stdout);
        std::fprintf(stderr,
                     "\noculix: the camera lost its picture during "
                     "calibration (%s); calibration starts again when it is "
                     "back\n",
                     state_.sourceReason.c_str());
        tell = false;
        if (!WaitForPicture(tell)) return false;
        continue;
      case Judgement::kRefused:
        // oculixstop during calibration: its wish outlives the refusal,
        // which a service manager would otherwise answer with a restart.
        if (controlFiles_.Consume(kCloseControlFile)) {
          state_.closeRequested = true;
          return false;
        }
        // Viewers see that the monitor is off while the box waits.
        ShowStoppedPicture();
        platform_.ShowMessageBox(kRefusal, "");
        return false;
    }
  }
}

}  // namespace oculix
