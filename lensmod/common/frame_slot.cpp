#include "lensmod/common/frame_slot.h"

#include <algorithm>
#include <utility>

namespace lensmod {

FrameSlot::FrameSlot(int width, int height)
    : width_(width),
      height_(height),
      bytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * 3) {
  for (auto& buffer : buffers_) buffer.assign(bytes_, kGreyLevel);
}

void FrameSlot::Publish() {
  {
    std::lock_guard lock(mutex_);
    std::swap(back_, newest_);
    fresh_ = true;
    published_ = true;
    lost_ = false;
  }
  changed_.notify_all();
}

void FrameSlot::PublishLost() {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    fresh_ = false;
  }
  changed_.notify_all();
}

bool FrameSlot::WaitTaken() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return shutdown_ || !fresh_; });
  return !shutdown_;
}

FrameSlot::Taken FrameSlot::Take(bool waitForFresh,
                                 std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, bound, [&] {
    return shutdown_ || lost_ || fresh_ || (published_ && !waitForFresh);
  });
  if (fresh_) {
    std::swap(front_, newest_);
    fresh_ = false;
    frontGrey_ = false;
    lock.unlock();
    changed_.notify_all();
    return Taken::kFresh;
  }
  if (lost_ || !published_) {
    // Grey is painted into the front buffer once; the producer never
    // touches the front buffer, so this is safe outside the exchange.
    if (!frontGrey_) {
      std::fill(buffers_[front_].begin(), buffers_[front_].end(), kGreyLevel);
      frontGrey_ = true;
    }
    return Taken::kGrey;
  }
  return frontGrey_ ? Taken::kGrey : Taken::kSame;
}

void FrameSlot::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  changed_.notify_all();
}

}  // namespace lensmod
