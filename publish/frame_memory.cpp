#include "publish/frame_memory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jpeg/jpeg_encoder.h"
#include "platform/thread_priority.h"
#include "platform/ticks.h"

namespace oculix {
namespace {

// Encoded only to be decoded into the clip: the fast DCT, and a quality
// that keeps the clip's own losses the larger ones.
constexpr int kMemoryJpegQuality = 80;

}  // namespace

RecentFrames::Limits MemoryLimitsFor(uint32_t width, uint32_t height,
                                     FrameMemoryLimits limits) {
  constexpr size_t kMiB = 1024 * 1024;
  const size_t raw = size_t{width} * height * 3;
  const size_t bytes = std::clamp<size_t>(raw * 8, 4 * kMiB, 64 * kMiB);
  return {.bytes = bytes,
          .frames = size_t{2} * limits.framesPerSecond * limits.seconds,
          .frameBytes = std::min(raw, bytes / 8)};
}

FrameMemory::FrameMemory(SystemCalls& calls, uint32_t width, uint32_t height,
                         FrameMemoryLimits limits)
    : width_(width),
      height_(height),
      intervalMs_(1000 / std::max<uint32_t>(limits.framesPerSecond, 1)),
      recent_(MemoryLimitsFor(width, height, limits)),
      ownJpeg_(recent_.limits().frameBytes),
      encoded_(recent_.limits().frameBytes),
      worker_(calls, [this](Pixels& pixels) { Encode(pixels); },
              Pixels{UnwrittenBuffer(size_t{width} * height * 3)},
              {.atStart = LowerThreadPriority}) {}

bool FrameMemory::Due(uint32_t tickMs) {
  // A schedule, not a gap since the last frame: cycles of 65 ms keep 10
  // frames a second on average (every other cycle and now and then two in
  // a row), not 7.7.
  if (started_ && TickOffset(tickMs, nextDueMs_) < 0) return false;
  nextDueMs_ = started_ ? nextDueMs_ + intervalMs_ : tickMs + intervalMs_;
  // After a pause longer than a frame (a slow cycle) no burst catches up.
  if (TickOffset(tickMs, nextDueMs_) >= 0) {
    nextDueMs_ = tickMs + intervalMs_;
  }
  started_ = true;
  return true;
}

void FrameMemory::KeepOwnJpeg(uint32_t tickMs, size_t size) {
  recent_.Add(tickMs, ownJpeg_.data(), std::min(size, ownJpeg_.size()));
}

void FrameMemory::KeepPixels(uint32_t tickMs, const uint8_t* pixels) {
  // Refused while the worker is behind: the frame is skipped.
  (void)worker_.Offer([&](Pixels& slot) {
    std::memcpy(slot.rgb.data(), pixels, slot.rgb.size());
    slot.tickMs = tickMs;
  });
}

void FrameMemory::Encode(Pixels& pixels) {
  size_t size = 0;
  std::string error;
  // A picture that does not fit (noise at a huge size) is not kept.
  if (jpeg::EncodeToBuffer({pixels.rgb.data(), width_, height_},
                           kMemoryJpegQuality, encoded_.data(), encoded_.size(),
                           size, error)) {
    recent_.Add(pixels.tickMs, encoded_.data(), size);
  }
}

}  // namespace oculix
