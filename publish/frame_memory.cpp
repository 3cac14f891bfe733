#include "publish/frame_memory.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jpeg/jpeg_encoder.h"
#include "platform/thread_priority.h"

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

FrameMemory::FrameMemory(uint32_t width, uint32_t height,
                         FrameMemoryLimits limits)
    : width_(width),
      height_(height),
      intervalMs_(1000 / std::max<uint32_t>(limits.framesPerSecond, 1)),
      recent_(MemoryLimitsFor(width, height, limits)),
      ownJpeg_(recent_.limits().frameBytes),
      pixels_(size_t{width} * height * 3),
      encoded_(recent_.limits().frameBytes),
      worker_(&FrameMemory::Work, this) {}

FrameMemory::~FrameMemory() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  worker_.join();
}

bool FrameMemory::Due(uint32_t tickMs) {
  // A schedule, not a gap since the last frame: cycles of 65 ms keep 10
  // frames a second on average (every other cycle and now and then two in
  // a row), not 7.7.
  if (started_ && static_cast<int32_t>(tickMs - nextDueMs_) < 0) return false;
  nextDueMs_ = started_ ? nextDueMs_ + intervalMs_ : tickMs + intervalMs_;
  // After a pause longer than a frame (a slow cycle) no burst catches up.
  if (static_cast<int32_t>(tickMs - nextDueMs_) >= 0) {
    nextDueMs_ = tickMs + intervalMs_;
  }
  started_ = true;
  return true;
}

void FrameMemory::KeepOwnJpeg(uint32_t tickMs, size_t size) {
  recent_.Add(tickMs, ownJpeg_.data(), std::min(size, ownJpeg_.size()));
}

void FrameMemory::KeepPixels(uint32_t tickMs, const uint8_t* pixels) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (pending_ || busy_) return;  // the worker is behind: skipped
    std::memcpy(pixels_.data(), pixels, pixels_.size());
    pixelsTickMs_ = tickMs;
    pending_ = true;
  }
  changed_.notify_all();
}

void FrameMemory::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !pending_ && !busy_; });
}

void FrameMemory::Work() {
  LowerThreadPriority();
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;
    pending_ = false;
    busy_ = true;
    const uint32_t tickMs = pixelsTickMs_;
    lock.unlock();

    size_t size = 0;
    std::string error;
    // A picture that does not fit (noise at a huge size) is not kept.
    if (jpeg::EncodeToBuffer({pixels_.data(), width_, height_},
                             kMemoryJpegQuality, encoded_.data(),
                             encoded_.size(), size, error)) {
      recent_.Add(tickMs, encoded_.data(), size);
    }

    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace oculix
