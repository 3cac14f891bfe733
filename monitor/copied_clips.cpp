// Alarm clips that the camera module copies from the camera's own video.
#include <string>

#include "monitor/monitor.h"

namespace oculix {

bool Monitor::CopyClip(const std::string& path, const ClipLimits& limits) {
  if (camera_.Lensmod_RecordClip == nullptr) return false;
  if (path.empty()) return camera_.Lensmod_RecordClip(nullptr, 0, 0, 0) == 1;
  return camera_.Lensmod_RecordClip(
             path.c_str(), static_cast<int32_t>(limits.beforeMs),
             static_cast<int32_t>(limits.afterMs),
             static_cast<int32_t>(limits.longestMs)) == 1;
}

}  // namespace oculix
