// Frames into the short memory that alarm clips start from.
#include <cstddef>
#include <cstdint>
#include <string>

#include "monitor/monitor.h"

namespace oculix {

void Monitor::RememberFrame() {
  // A frame of no pixels (a refused size) has nothing to remember.
  if (!clips_ || !clips_->available() || state_.frameBuffer.empty()) return;
  const uint32_t now = platform_.TickMs();
  if (!memory_->Due(now)) return;
  // A camera that copies its own video into the clips needs no frames.
  if (CopyClip(std::string(), ClipLimits{})) return;
  if (camera_.Lensmod_GetJpegFrame != nullptr) {
    const int32_t size = camera_.Lensmod_GetJpegFrame(
        memory_->OwnJpegBuffer(),
        static_cast<int32_t>(memory_->ownJpegCapacity()));
    // A JPEG too large for the memory is encoded again from the frame,
    // smaller.
    if (size > 0) {
      memory_->KeepOwnJpeg(now, static_cast<size_t>(size));
      return;
    }
  }
  memory_->KeepPixels(now, state_.frameBuffer.data());
}

}  // namespace oculix
