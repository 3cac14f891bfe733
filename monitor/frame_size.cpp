// The frame's size: what the settings may ask for, and the movement
// threshold that follows from it.
#include <cstdint>
#include <cstdio>

#include "contract/frame_limits.h"
#include "monitor/monitor.h"

namespace oculix {

uint32_t AbsoluteThreshold(uint32_t width, uint32_t height,
                           uint32_t percentage) {
  // In 64 bits: a large frame must not wrap into a tiny threshold that
  // every flicker exceeds.
  const uint64_t threshold = uint64_t{width} * height * percentage / 100u;
  return threshold > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(threshold);
}

void Monitor::CheckFrameSize() {
  const uint32_t width = settings_.captureWidth;
  const uint32_t height = settings_.captureHeight;
  const bool tooSmall = width < kMinFrameWidth || height < kMinFrameHeight;
  if (FrameSizeAllowed(width, height) && !tooSmall) return;
  std::fflush(stdout);
  if (tooSmall) {
    std::fprintf(stderr,
                 "oculix: VIDEOSIZE(%u,%u) is below the smallest frame of "
                 "%ux%u pixels, in which no person can be seen; %ux%u is "
                 "used instead\n",
                 width, height, kMinFrameWidth, kMinFrameHeight,
                 kDefaultFrameWidth, kDefaultFrameHeight);
  } else {
    std::fprintf(stderr,
                 "oculix: VIDEOSIZE(%u,%u) is beyond the largest frame of %u "
                 "pixels a side and %llu pixels (7680x4320); %ux%u is used "
                 "instead\n",
                 width, height, kMaxFrameSide,
                 static_cast<unsigned long long>(kMaxFramePixels),
                 kDefaultFrameWidth, kDefaultFrameHeight);
  }
  settings_.captureWidth = kDefaultFrameWidth;
  settings_.captureHeight = kDefaultFrameHeight;
  settings_.resolutionRequest =
      ResolutionRequest{kDefaultFrameWidth, kDefaultFrameHeight};
}

}  // namespace oculix
