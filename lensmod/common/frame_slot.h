// FrameSlot: hands the newest frame from the capture thread to the caller.
//
// Three buffers of width * height * 3 bytes rotate between the producer's
// back buffer, the newest published frame and the consumer's front buffer,
// so neither side copies under the lock and nothing is allocated after
// construction. A frame that the consumer did not take in time is simply
// overwritten: the consumer never sees an old frame when a newer one exists.
//
// Thread safety: one producer thread (Back, Publish, PublishLost, WaitTaken)
// and one consumer thread (Take, Front) at a time; Shutdown from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace lensmod {

// The flat grey of a lost source: a covered or lost camera shows as change.
inline constexpr uint8_t kGreyLevel = 128;

class FrameSlot {
 public:
  FrameSlot(int width, int height);
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes() const { return bytes_; }

  // Producer side.
  // The buffer the producer fills next; valid until the next Publish.
  uint8_t* Back() { return buffers_[back_].data(); }
  // The back buffer becomes the newest frame; ends a lost state.
  void Publish();
  // The source is lost: the consumer gets grey frames without waiting.
  void PublishLost();
  // Waits until the consumer has taken the newest frame (or there is none),
  // or until Shutdown. Returns false after Shutdown.
  bool WaitTaken();

  // Consumer side.
  enum class Taken {
    kFresh,  // a frame the consumer had not seen
    kSame,   // no newer frame yet: the front frame is unchanged
    kGrey,   // the source is lost or never delivered: the front is grey
  };
  // Makes the newest frame the front one. Waits up to `bound` while nothing
  // was ever published, or, when `waitForFresh`, until a frame newer than
  // the front one is published. Never waits while the source is lost.
  Taken Take(bool waitForFresh, std::chrono::milliseconds bound);
  const uint8_t* Front() const { return buffers_[front_].data(); }

  // Wakes every waiter; waits return at once from then on.
  void Shutdown();

 private:
  const int width_;
  const int height_;
  const size_t bytes_;
  std::vector<uint8_t> buffers_[3];
  int back_ = 0;
  int newest_ = 1;
  int front_ = 2;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool fresh_ = false;  // newest_ holds a frame the consumer has not taken
  bool published_ = false;
  bool lost_ = false;
  bool frontGrey_ = true;
  bool shutdown_ = false;
};

}  // namespace lensmod
