// Calibration: proves the view is calm before the monitor arms itself.
#include <cstdio>

#include "monitor/monitor.h"

namespace oculix {
namespace {

constexpr int kWarmUpPasses = 10;
constexpr int kCalibrationPasses = 50;
constexpr uint32_t kMostPassesWithMovement = 30;
constexpr uint32_t kBeepIntervalMs = 1000;

constexpr const char* kRefusal =
    "Oculix cannot establish a movement free view , possible solutions , you "
    "are standing in front of the camera and moving , increase room "
    "lightning , increase video movement threshold ";

}  // namespace

bool Monitor::CalibrateView() {
  uint32_t movementCount = 0;
  uint32_t lastBeepTick = 0;

  std::puts("You have 5 seconds to clear the viewpoint of the camera.. ");

  for (int pass = 0; pass < kWarmUpPasses; ++pass) {
    if (platform_.StopRequested()) return false;
    CaptureFrame();
    platform_.PauseMs(5);
  }

  for (int pass = 0; pass < kCalibrationPasses; ++pass) {
    if (platform_.StopRequested()) return false;
    platform_.PauseMs(100);
    CaptureFrame();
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

  if (movementCount <= kMostPassesWithMovement) {
    std::puts("Security is now active!");
    return true;
  }
  platform_.ShowMessageBox(kRefusal, "");
  return false;
}

}  // namespace oculix
