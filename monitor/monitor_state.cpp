/*
 * Snaps a camera frame into the shared frameBuffer, hands that buffer to the motion module for
 * detection, then judges movement by the module's difference sum, so CaptureFrame must run before
 * MovementSeen.
 */
#include "monitor/monitor_state.h"

#include "modules/modules.h"
#include "settings/monitor_settings.h"

namespace oculix {

MonitorState monitorState;

void ResetMonitorState() { monitorState = MonitorState{}; }

void CaptureFrame() {
  const auto width = static_cast<int32_t>(monitorSettings.captureWidth);
  const auto height = static_cast<int32_t>(monitorSettings.captureHeight);
  cameraModule.FastSnap();
  cameraModule.GetVideoMemory(monitorState.frameBuffer);
  motionModule.Motiscope_PassRawMem(1, width, height, monitorState.frameBuffer);
  motionModule.Motiscope_Movement_Detection(1, 0);
}

bool MovementSeen() {
  const uint32_t sum = motionModule.Motiscope_Get_Difference_Sum(1);
  // A sum equal to the threshold is no movement.
  return sum > monitorSettings.movementThreshold;
}

}  // namespace oculix
