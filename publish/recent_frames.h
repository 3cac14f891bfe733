// RecentFrames: the short memory of the recent past, compressed frames
// (JPEG) with their ticks, from which an alarm's clip takes the seconds
// before the alarm and, while it lasts, the frames after.
//
// Bounded in bytes and in frames whatever it is given: a new frame pushes
// the oldest ones out, and a frame larger than `frameBytes` is refused.
// Everything is allocated at construction; adding and reading allocate
// nothing.
//
// Thread safety: any number of threads; Add is meant for one writer (the
// monitor, or the encoder working for it) and CopyNext for one reader at a
// time (the clip writer), which may fall behind: frames it did not read in
// time are lost to it, and the writer never waits for it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace oculix {

class RecentFrames {
 public:
  struct Limits {
    size_t bytes = 0;       // all frames together
    size_t frames = 0;      // number of frames
    size_t frameBytes = 0;  // one frame, at most `bytes`
  };
  // Where a frame copied out came from.
  struct Frame {
    uint64_t sequence = 0;  // 1 for the first frame ever added, then up
    uint32_t tickMs = 0;
    size_t size = 0;
  };

  explicit RecentFrames(Limits limits);
  RecentFrames(const RecentFrames&) = delete;
  RecentFrames& operator=(const RecentFrames&) = delete;

  const Limits& limits() const { return limits_; }

  // Keeps a copy of `size` bytes taken at `tickMs`, pushing out the oldest
  // frames as needed. False (nothing kept) for an empty frame or one
  // larger than `frameBytes`.
  bool Add(uint32_t tickMs, const uint8_t* data, size_t size);

  // Copies the oldest frame after the frame `after` (a sequence number; 0
  // for none) that was taken at `fromTickMs` or later into `out` (resized
  // to it; give it a capacity of `frameBytes` to allocate nothing). False
  // when there is none yet.
  bool CopyNext(uint64_t after, uint32_t fromTickMs, std::vector<uint8_t>& out,
                Frame& frame) const;

  // Waits until a frame after `after` is there, or Interrupt was called.
  void WaitFor(uint64_t after) const;
  // Ends every wait, now and from now on.
  void Interrupt();

  // Frames and bytes held now.
  size_t frames() const;
  size_t bytes() const;
  // How far into its arena the memory has ever written: what it costs in
  // resident memory.
  size_t touchedBytes() const;

 private:
  struct Entry {
    uint64_t sequence = 0;
    uint32_t tickMs = 0;
    size_t offset = 0;
    size_t size = 0;
  };
  const Entry& At(size_t index) const;  // 0 is the oldest; under the lock
  void DropOldest();                    // under the lock
  // True when no frame but the `dropped` oldest lies in the arena's first
  // `size` bytes; under the lock.
  bool StartFree(size_t size, size_t dropped) const;

  const Limits limits_;
  std::unique_ptr<uint8_t[]> arena_;  // limits_.bytes

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Entry> entries_;  // a ring of limits_.frames
  size_t oldest_ = 0;
  size_t count_ = 0;
  size_t end_ = 0;  // where the newest frame ends in the arena
  size_t held_ = 0;
  size_t touched_ = 0;
  uint64_t lastSequence_ = 0;
  bool interrupted_ = false;
};

}  // namespace oculix
