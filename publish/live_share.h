// LiveShare: oculix's side of the live view. Puts the monitor's frames into
// the slot that Porthaven streams from (live/shared_frame.h), but only
// while Porthaven counts a viewer: the camera's own JPEG as it came, or
// else a JPEG that a worker thread of low priority encodes from the frame.
//
// The monitor never waits for a viewer: Watched is one load from the slot,
// a frame that finds the worker still busy with the last one is skipped,
// and a JPEG goes into the slot by one copy. With nobody watching nothing
// is copied or encoded, and the buffers' pages are never touched.
//
// Thread safety: every member from one thread (the monitor's); the worker
// is internal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "live/shared_frame.h"
#include "platform/status.h"
#include "publish/frame_memory.h"
#include "publish/slot_worker.h"

namespace oculix {

class LiveShare final {
 public:
  // For frames of `width` x `height` RGB, into the slot file `path`
  // (created when absent), with the worker started through `calls`; null
  // with the reason in `error`.
  static std::unique_ptr<LiveShare> Open(SystemCalls& calls,
                                         const std::string& path,
                                         uint32_t width, uint32_t height,
                                         std::string* error);
  // Ends the worker; a frame still being encoded is finished first.
  ~LiveShare() = default;
  LiveShare(const LiveShare&) = delete;
  LiveShare& operator=(const LiveShare&) = delete;

  // True while Porthaven counts a viewer of the stream.
  bool Watched() const { return slot_->watchers() != 0; }

  // A buffer for the camera's own JPEG, of ownJpegCapacity bytes.
  uint8_t* OwnJpegBuffer() { return ownJpeg_.data(); }
  size_t ownJpegCapacity() const { return ownJpeg_.size(); }
  // Shares the first `size` bytes of OwnJpegBuffer.
  void ShareOwnJpeg(size_t size);
  // Shares the RGB frame `pixels` (copied before the return) once the
  // worker has encoded it; skipped when the worker is still busy.
  void SharePixels(const uint8_t* pixels);
  // Shares the JPEG file at `path` (the stopped picture), watched or not:
  // a viewer who comes later sees it too.
  Status ShareFile(const std::string& path);

  // Waits until the worker has shared the frames given so far.
  void Flush() { worker_.Flush(); }

 private:
  LiveShare(SystemCalls& calls, std::unique_ptr<live::SharedFrame> slot,
            uint32_t width, uint32_t height);
  struct Pixels {
    UnwrittenBuffer rgb;
    uint64_t stampUs = 0;
  };
  void Publish(const uint8_t* jpeg, size_t size, uint64_t stampUs);
  void Encode(Pixels& pixels);

  const std::unique_ptr<live::SharedFrame> slot_;
  const uint32_t width_;
  const uint32_t height_;
  UnwrittenBuffer ownJpeg_;  // monitor thread only

  // The slot has one writer at a time: the monitor thread or the worker.
  std::mutex slotMutex_;

  UnwrittenBuffer encoded_;    // worker thread only
  SlotWorker<Pixels> worker_;  // last: starts once the rest is ready
};

}  // namespace oculix
