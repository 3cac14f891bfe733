// The bound modules: binding, each frame's capture and judgement, release.
#include <cstdint>

#include "monitor/monitor.h"

namespace oculix {

bool Monitor::BindModules() {
  if (settings_.silentRun) platform_.DetachConsole();
  if (!LoadModules(platform_, settings_, camera_, motion_)) return false;
  if (motion_.InitMotiscope(static_cast<int32_t>(settings_.captureWidth),
                            static_cast<int32_t>(settings_.captureHeight)) ==
      0) {
    // A module that cannot judge the frames (a mask that hides the whole
    // view) would arm and never alarm.
    report_.Once("motion start", "the motion module refuses to start: " +
                                     MotionRefusal(motion_) +
                                     "; oculix does not arm without it");
    return false;
  }
  return true;
}

bool Monitor::SourceGivesPicture() {
  if (camera_.Lensmod_SourceState == nullptr) return true;
  char reason[512] = {};
  if (camera_.Lensmod_SourceState(reason, sizeof reason) != 0) return true;
  reason[sizeof reason - 1] = '\0';
  state_.sourceReason =
      reason[0] != '\0' ? reason : "the camera module gives no reason";
  return false;
}

void Monitor::CaptureFrame() {
  const auto width = static_cast<int32_t>(settings_.captureWidth);
  const auto height = static_cast<int32_t>(settings_.captureHeight);
  camera_.FastSnap();
  const bool real = SourceGivesPicture();
  bool accepted = true;
  if (real && !state_.pictureReal) {
    // The picture is back after grey frames: the motion model starts again
    // from it, as at start-up, so its return is no intruder. The loss was
    // judged like any change.
    accepted = motion_.InitMotiscope(width, height) != 0;
  }
  state_.pictureReal = real;
  camera_.GetVideoMemory(state_.frameBuffer.data());
  accepted = motion_.Motiscope_PassRawMem(1, width, height,
                                          state_.frameBuffer.data()) != 0 &&
             accepted;
  accepted = motion_.Motiscope_Movement_Detection(1, 0) != 0 && accepted;
  state_.motionRefused = !accepted;
  ShareFrame();
}

bool Monitor::MovementSeen() {
  const uint32_t sum = motion_.Motiscope_Get_Difference_Sum(1);
  state_.lastDifferenceSum = sum;
  return state_.motionRefused || sum > state_.absoluteThreshold;
}

void Monitor::ReleaseModules() {
  oculix::ReleaseModules(platform_, camera_, motion_);
}

}  // namespace oculix
