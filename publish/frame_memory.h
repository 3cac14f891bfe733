// FrameMemory: fills the short memory of the recent past (RecentFrames)
// from the monitor's frames, at most `framesPerSecond` of them: the
// camera's own JPEG when it has one, or else a JPEG that a worker thread
// of low priority encodes from the frame.
//
// The monitor never waits: a frame that finds the worker still busy with
// the last one is skipped, and the memory has a frame fewer. Everything is
// allocated at construction.
//
// Thread safety: Due, OwnJpegBuffer, KeepOwnJpeg and KeepPixels from one
// thread (the monitor's); recent() from any.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "publish/recent_frames.h"
#include "publish/slot_worker.h"

namespace oculix {

struct FrameMemoryLimits {
  uint32_t framesPerSecond = 10;
  uint32_t seconds = 5;  // of the past that an alarm's clip starts with
};

// A buffer whose bytes are not written at its making: its pages become
// resident only as they are used (a camera that hands out its own JPEG
// never makes the encoder's buffers resident).
class UnwrittenBuffer final {
 public:
  explicit UnwrittenBuffer(size_t size)
      : bytes_(std::make_unique_for_overwrite<uint8_t[]>(size)), size_(size) {}
  uint8_t* data() { return bytes_.get(); }
  const uint8_t* data() const { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

class FrameMemory final {
 public:
  // For frames of `width` x `height` RGB; the worker is started through
  // `calls`.
  FrameMemory(SystemCalls& calls, uint32_t width, uint32_t height,
              FrameMemoryLimits limits = {});
  // Ends the worker; a frame still being encoded is finished first.
  ~FrameMemory() = default;
  FrameMemory(const FrameMemory&) = delete;
  FrameMemory& operator=(const FrameMemory&) = delete;

  // Whether the worker runs; without it no frame is kept.
  const Status& started() const { return worker_.started(); }

  // True when a frame taken at `tickMs` is to be kept: at most
  // framesPerSecond on average, whatever the pace of the calls.
  bool Due(uint32_t tickMs);

  // A buffer for the camera's own JPEG, of ownJpegCapacity bytes; a JPEG
  // larger than that is not kept as such (the frame is encoded instead).
  uint8_t* OwnJpegBuffer() { return ownJpeg_.data(); }
  size_t ownJpegCapacity() const { return ownJpeg_.size(); }
  // Keeps the first `size` bytes of OwnJpegBuffer, taken at `tickMs`.
  void KeepOwnJpeg(uint32_t tickMs, size_t size);
  // Keeps the RGB frame `pixels` (copied before the return) once the
  // worker has encoded it; skipped when the worker is still busy.
  void KeepPixels(uint32_t tickMs, const uint8_t* pixels);

  // Waits until the worker has encoded the frames given so far.
  void Flush() { worker_.Flush(); }

  RecentFrames& recent() { return recent_; }

 private:
  struct Pixels {
    UnwrittenBuffer rgb;
    uint32_t tickMs = 0;
  };
  void Encode(Pixels& pixels);

  const uint32_t width_;
  const uint32_t height_;
  const uint32_t intervalMs_;
  RecentFrames recent_;
  UnwrittenBuffer ownJpeg_;

  // Monitor thread only.
  bool started_ = false;
  uint32_t nextDueMs_ = 0;

  UnwrittenBuffer encoded_;    // worker thread only
  SlotWorker<Pixels> worker_;  // last: starts once the rest is ready
};

// The memory's limits for frames of `width` x `height`: room for twice the
// frames of `limits` (a clip writer that fell behind still finds them), in
// at most 8 raw frames' bytes (between 4 and 64 MiB); one frame at most
// its raw size.
RecentFrames::Limits MemoryLimitsFor(uint32_t width, uint32_t height,
                                     FrameMemoryLimits limits);

}  // namespace oculix
