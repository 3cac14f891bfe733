#include "publish/recent_frames.h"

#include <algorithm>
#include <cstring>

#include "platform/ticks.h"

namespace oculix {
namespace {

bool Overlap(size_t a, size_t aSize, size_t b, size_t bSize) {
  return a < b + bSize && b < a + aSize;
}

// True when `tick` is `from` or later, across the tick wrap.
bool AtOrAfter(uint32_t tick, uint32_t from) {
  return TickOffset(tick, from) >= 0;
}

}  // namespace

RecentFrames::RecentFrames(Limits limits)
    : limits_{limits.bytes, std::max<size_t>(limits.frames, 1),
              std::min(limits.frameBytes, limits.bytes)},
      // Not zeroed: the pages are touched only as frames arrive.
      arena_(new uint8_t[std::max<size_t>(limits.bytes, 1)]),
      entries_(limits_.frames) {}

const RecentFrames::Entry& RecentFrames::At(size_t index) const {
  return entries_[(oldest_ + index) % entries_.size()];
}

bool RecentFrames::StartFree(size_t size, size_t dropped) const {
  for (size_t i = dropped; i < count_; ++i) {
    if (Overlap(At(i).offset, At(i).size, 0, size)) return false;
  }
  return true;
}

void RecentFrames::DropOldest() {
  held_ -= entries_[oldest_].size;
  oldest_ = (oldest_ + 1) % entries_.size();
  --count_;
}

bool RecentFrames::Add(uint32_t tickMs, const uint8_t* data, size_t size) {
  if (size == 0 || data == nullptr || size > limits_.frameBytes) return false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Frames lie in the arena in the order they came, wrapping to its start
    // when the next one does not fit at its end, or as soon as the start is
    // free: while the frame count binds, only the bytes those frames need
    // are ever touched, not the whole arena (it is sized for the largest
    // frames a camera may send).
    const size_t countDrop = count_ == entries_.size() ? 1 : 0;
    const size_t offset =
        end_ + size > limits_.bytes || (end_ > 0 && StartFree(size, countDrop))
            ? 0
            : end_;
    // The frames in the new frame's way are pushed out, and with them every
    // older one: the memory stays in order.
    size_t drop = countDrop;
    for (size_t i = 0; i < count_; ++i) {
      if (Overlap(At(i).offset, At(i).size, offset, size)) drop = i + 1;
    }
    for (size_t i = 0; i < drop; ++i) DropOldest();

    std::memcpy(arena_.get() + offset, data, size);
    Entry& entry = entries_[(oldest_ + count_) % entries_.size()];
    entry = {++lastSequence_, tickMs, offset, size};
    ++count_;
    held_ += size;
    end_ = offset + size;
    touched_ = std::max(touched_, end_);
  }
  added_.notify_all();
  return true;
}

bool RecentFrames::CopyNext(uint64_t after, uint32_t fromTickMs,
                            std::vector<uint8_t>& out, Frame& frame) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < count_; ++i) {
    const Entry& entry = At(i);
    if (entry.sequence <= after || !AtOrAfter(entry.tickMs, fromTickMs)) {
      continue;
    }
    out.resize(entry.size);
    std::memcpy(out.data(), arena_.get() + entry.offset, entry.size);
    frame = {entry.sequence, entry.tickMs, entry.size};
    return true;
  }
  return false;
}

void RecentFrames::WaitFor(uint64_t after) const {
  std::unique_lock<std::mutex> lock(mutex_);
  added_.wait(lock, [&] { return interrupted_ || lastSequence_ > after; });
}

void RecentFrames::Interrupt() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    interrupted_ = true;
  }
  added_.notify_all();
}

size_t RecentFrames::frames() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

size_t RecentFrames::touchedBytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return touched_;
}

size_t RecentFrames::bytes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

}  // namespace oculix
