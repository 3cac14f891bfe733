// MonitorState: what a run of oculix keeps between its steps.
//
// Owned by the Monitor; used on the one thread of oculix.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/ticks.h"

namespace oculix {

struct MonitorState {
  InstanceClaim instanceMutex = InstanceClaim::kFailed;
  // captureWidth * captureHeight * 3 bytes, allocated once at start-up.
  std::vector<unsigned char> frameBuffer;
  // Changed pixels above which a frame shows movement, derived at start-up
  // from the settings' percentage.
  uint32_t absoluteThreshold = 0;
  // The difference sum of the last frame judged.
  uint32_t lastDifferenceSum = 0;
  // Tick from which the alarm hold-off runs; 0 means none started.
  uint32_t lastAlarmTick = 0;
  // When the on-alarm command was last started; none yet when empty.
  std::optional<uint32_t> lastCommandTick;
  // The frame of the last capture was a real picture of the camera; false
  // while the camera module hands out its grey stand-in.
  bool pictureReal = true;
  // The motion module refused the frame of the last capture (or to start
  // again): its difference sum says nothing.
  bool motionRefused = false;
  // The camera module's reason for its last grey frame.
  std::string sourceReason;
  // Disarmed (over MQTT), oculix watches and publishes but raises no alarm.
  bool armed = true;
  // An alarm is under way: from its response until kAlarmEndsAfterMs
  // without movement, or until it is cleared.
  bool alarmActive = false;
  uint32_t lastMovementTick = 0;
  // What the alarm under way was told with (its picture and clip).
  std::string alarmPicture;
  std::string alarmClip;
  // The close file was seen before the monitoring loop (while waiting for
  // the camera, or at a refusal): the run ends as after a stop.
  bool closeRequested = false;
};

}  // namespace oculix
