/*
 * Passes pictures from a producer thread to a taker by swapping buffer indices, so no pixels are
 * copied under the lock. The producer fills the back buffer, Publish swaps it with the newest, and
 * Take swaps the newest with the front, which the taker then reads. The mutex guards the swaps and
 * state flags, and each state change that can end a wait notifies the shared condition variable.
 */
#include "lensmod/common/frame_slot.h"

#include <algorithm>
#include <utility>

namespace lensmod {

FrameSlot::FrameSlot(int width, int height, PaceClock& clock)
    : width_(width),
      height_(height),
      bytes_(static_cast<size_t>(width) * static_cast<size_t>(height) * 3),
      clock_(clock) {
  for (auto& buffer : buffers_) buffer.assign(bytes_, kGreyLevel);
}

void FrameSlot::SetBackJpeg(std::span<const uint8_t> jpeg) {
  // The producer owns the back buffer and its JPEG: no lock needed.
  if (jpeg.empty() || jpeg.size() > bytes_) {
    // Buffers come round again, so without this zero an older frame's JPEG would pass for this
    // one's.
    jpegSizes_[back_] = 0;
    return;
  }
  std::vector<uint8_t>& kept = jpegs_[back_];
  // Storage only grows and is reused; the valid length is in jpegSizes_.
  if (kept.size() < jpeg.size()) kept.resize(jpeg.size());
  std::copy(jpeg.begin(), jpeg.end(), kept.begin());
  jpegSizes_[back_] = jpeg.size();
}

std::span<const uint8_t> FrameSlot::FrontJpeg() const {
  if (frontGrey_) return {};
  // A buffer that holds the camera's picture undecoded is its own JPEG.
  if (pictureBytes_[front_] != 0) {
    return {buffers_[front_].data(), pictureBytes_[front_]};
  }
  return {jpegs_[front_].data(), jpegSizes_[front_]};
}

void FrameSlot::SetFrameInterval(int64_t intervalUs) {
  std::lock_guard lock(mutex_);
  nominalIntervalUs_ = std::max<int64_t>(intervalUs, 0);
}

void FrameSlot::Publish(size_t pictureBytes) {
  const int64_t now = clock_.NowUs();
  {
    std::lock_guard lock(mutex_);
    pictureBytes_[back_] = std::min(pictureBytes, bytes_);
    // A picture not yet taken becomes the back buffer and is overwritten, so a slow taker skips to
    // the newest.
    std::swap(back_, newest_);
    fresh_ = true;
    published_ = true;
    lost_ = false;
    held_ = false;
    if (lastArrivalUs_ >= 0 && now > lastArrivalUs_) {
      const int64_t gap = now - lastArrivalUs_;
      // A quarter of each new gap: one late frame moves the bound little.
      measuredIntervalUs_ =
          measuredIntervalUs_ == 0 ? gap : (3 * measuredIntervalUs_ + gap) / 4;
    }
    lastArrivalUs_ = now;
  }
  changed_.notify_all();
}

void FrameSlot::PublishLost(const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    lost_ = true;
    held_ = false;
    lostReason_ = reason;
    // Drops an untaken picture, so the next Take turns grey; it also releases a producer in
    // WaitTaken.
    fresh_ = false;
    // Keeps the length of the outage out of the measured interval.
    lastArrivalUs_ = -1;
  }
  changed_.notify_all();
}

void FrameSlot::Hold() {
  {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  changed_.notify_all();
}

bool FrameSlot::WaitTaken() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return shutdown_ || !fresh_; });
  return !shutdown_;
}

int64_t FrameSlot::FreshWaitUs() {
  std::lock_guard lock(mutex_);
  const int64_t interval =
      nominalIntervalUs_ > 0 ? nominalIntervalUs_ : measuredIntervalUs_;
  if (interval <= 0) return kLongestFreshWaitUs;
  return std::min(2 * interval, kLongestFreshWaitUs);
}

FrameSlot::Taken FrameSlot::Take(int64_t boundUs, bool waitWhileLost) {
  const int64_t due = clock_.NowUs() + std::max<int64_t>(boundUs, 0);
  std::unique_lock lock(mutex_);
  while (!shutdown_ && !fresh_ && !held_ && (waitWhileLost || !lost_) &&
         clock_.NowUs() < due) {
    clock_.WaitOn(changed_, lock, due);
  }
  // Tested before the lost and shutdown states, so a picture that arrives right at the bound is
  // still handed out.
  if (fresh_) {
    std::swap(front_, newest_);
    fresh_ = false;
    frontGrey_ = false;
    frontReason_.clear();
    lock.unlock();
    changed_.notify_all();
    return Taken::kFresh;
  }
  if (lost_ || !published_) {
    frontReason_ = lostReason_;
    // Grey is painted into the front buffer once; the producer never
    // touches the front buffer, so this is safe outside the exchange.
    if (!frontGrey_) {
      std::fill(buffers_[front_].begin(), buffers_[front_].end(), kGreyLevel);
      // Zero marks raw pixels, so Camera::CopyFrame copies the grey instead of decoding it.
      pictureBytes_[front_] = 0;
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
