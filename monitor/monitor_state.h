// MonitorState, the FrameBuffer, and the capture and movement steps shared
// by calibration and the monitoring loop.
//
// One process-wide instance, used on the one thread of oculix.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace oculix {

struct MonitorState {
  const char* versionText = "0.24";
  InstanceClaim instanceMutex = InstanceClaim::kFailed;
  // captureWidth * captureHeight * 3 bytes; left to the end of the process.
  unsigned char* frameBuffer = nullptr;
  // Tick from which the alarm hold-off runs; 0 means none started.
  uint32_t lastAlarmTick = 0;
};

extern MonitorState monitorState;

// Puts the record back to its program-start values (frees no buffer).
void ResetMonitorState();

// FastSnap, GetVideoMemory, then the frame to the motion module.
void CaptureFrame();
// True when the difference sum is strictly greater than the threshold.
bool MovementSeen();

// True once `interval` ms have passed since `last`, across the tick wrap.
inline bool IntervalPassed(uint32_t last, uint32_t interval, uint32_t now) {
  return static_cast<uint32_t>(now - last) > interval;
}

}  // namespace oculix
