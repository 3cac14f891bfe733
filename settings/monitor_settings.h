// MonitorSettings: every value of oculix that "oculix.ini" can change, with
// the two camera requests that the settings file can make.
//
// Owned by the Monitor; written during start-up only and read on the one
// thread of oculix afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "contract/frame_limits.h"

namespace oculix {

// The on-alarm command runs only from this many characters on; a shorter one
// (a stray word) is never run.
inline constexpr size_t kShortestCommand = 4;

// Where the web server listens when the settings do not say: every
// network, the HTTP port.
inline constexpr const char* kDefaultServerAddress = "0.0.0.0";
inline constexpr const char* kDefaultServerPort = "80";

struct ResolutionRequest {
  uint32_t width = 0;
  uint32_t height = 0;
};

struct MonitorSettings {
  bool silentRun = false;
  bool soundEnabled = true;
  bool lockWorkstation = false;
  std::string onLockCommand;
  // Percent of the frame's pixels; start-up derives the absolute count of
  // changed pixels from it (MonitorState::absoluteThreshold).
  uint32_t movementThreshold = 3;
  int32_t refreshTimeMs = 10000;
  std::string serverAddress = kDefaultServerAddress;
  std::string serverPort = kDefaultServerPort;
  // The one frame size: the frame buffer, the motion analysis and the
  // snapshot all use it.
  uint32_t captureWidth = kDefaultFrameWidth;
  uint32_t captureHeight = kDefaultFrameHeight;

  // The MQTT broker the alarm is published to; no MQTT when the host is
  // empty.
  std::string mqttHost;
  uint16_t mqttPort = 1883;

  // Absent until a line of its kind was applied; a request of 0 is present.
  std::optional<ResolutionRequest> resolutionRequest;
  std::optional<uint32_t> deviceRequest;
};

}  // namespace oculix
