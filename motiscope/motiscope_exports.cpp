// The module's C exports: a thin shell over one ChannelTable. Calls are
// serialised by one lock, and no exception crosses the boundary.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "contract/frame_limits.h"
#include "contract/module_exports.h"
#include "motiscope/channel_table.h"
#include "motiscope/kernel_select.h"
#include "motiscope/watch_mask.h"

namespace {

using oculix::motiscope::ChannelTable;

std::mutex tableLock;

ChannelTable& Table() {
  static ChannelTable table(oculix::motiscope::BestKernels());
  return table;
}

}  // namespace

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitMotiscope(int32_t width,
                                                              int32_t height) {
  try {
    std::lock_guard lock(tableLock);
    const bool usable = Table().Open(width, height);
    // Read once, scaled to the frame the host announced (or to the usual
    // frame, for channels to take their own size from).
    const bool sized = oculix::motiscope::PlausibleFrameSize(width, height);
    std::string refusal;
    Table().SetMask(oculix::motiscope::LoadWatchMask(
        sized ? width : static_cast<int>(oculix::kDefaultFrameWidth),
        sized ? height : static_cast<int>(oculix::kDefaultFrameHeight),
        refusal));
    if (!refusal.empty()) {
      // Blind is worse than no module: the host must not arm on it.
      Table().SetRefusal(refusal);
      return 0;
    }
    return usable ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Motiscope_Refusal(char* reason, int32_t size) {
  try {
    std::lock_guard lock(tableLock);
    if (reason == nullptr || size < 1) return 0;
    const std::string& text = Table().refusal();
    const size_t length = std::min(text.size(), static_cast<size_t>(size) - 1);
    std::memcpy(reason, text.data(), length);
    reason[length] = '\0';
    return 1;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL CloseMotiscope() {
  try {
    std::lock_guard lock(tableLock);
    Table().Close();
    return 1;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL Motiscope_PassRawMem(
    int32_t channel, int32_t width, int32_t height, unsigned char* frame) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Pass(channel, width, height, frame) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

// `mode` is accepted and ignored: there is one kind of detection.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Motiscope_Movement_Detection(int32_t channel, int32_t /*mode*/) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Detect(channel) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

OCULIX_MODULE_EXPORT uint32_t OCULIX_MODULE_CALL
Motiscope_Get_Difference_Sum(int32_t channel) {
  try {
    std::lock_guard lock(tableLock);
    return Table().Sum(channel);
  } catch (...) {
    return 0;
  }
}

OCULIX_EXPORT_EVERY(OCULIX_MOTION_EXPORTS)
