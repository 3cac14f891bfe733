// FrameSlot: hands the newest frame from the capture thread to the caller.
//
// Three buffers of width * height * 3 bytes rotate between the producer's
// back buffer, the newest published frame and the consumer's front buffer,
// so neither side copies under the lock and nothing is allocated after
// construction. A frame that the consumer did not take in time is simply
// overwritten: the consumer never sees an old frame when a newer one exists.
//
// A take waits, up to a bound, for a frame newer than the one it handed
// out last, so a caller that keeps up with the source gets each frame
// once, right when it arrives. The slot learns the source's pace from the
// producer (a clip's frame rate) or from the arrivals (a live camera).
//
// Thread safety: one producer thread (Back, SetFrameInterval, Publish,
// PublishLost, Hold, WaitTaken) and one consumer thread (Take, FreshWaitUs,
// Front, FrontReason) at a time; Shutdown from any thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "lensmod/common/pace_clock.h"

namespace lensmod {

// The flat grey of a lost source: a covered or lost camera shows as change.
inline constexpr uint8_t kGreyLevel = 128;
// A take waits two frame intervals of the source for a newer frame, never
// longer than this, so a stalled source cannot stall the caller.
inline constexpr int64_t kLongestFreshWaitUs = 250'000;

class FrameSlot {
 public:
  FrameSlot(int width, int height, PaceClock& clock);
  FrameSlot(const FrameSlot&) = delete;
  FrameSlot& operator=(const FrameSlot&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  size_t bytes() const { return bytes_; }

  // Producer side.
  // The buffer the producer fills next; valid until the next Publish.
  uint8_t* Back() { return buffers_[back_].data(); }
  // The source's own JPEG of the back buffer's frame, copied; none when
  // `jpeg` is empty or larger than the frame's own bytes (a camera sending
  // huge pictures costs no more memory than a raw frame). Its buffer grows
  // to the largest picture kept, so a steady camera allocates nothing.
  void SetBackJpeg(std::span<const uint8_t> jpeg);
  // The time between frames of a source that the producer paces (a clip);
  // 0 for a source that paces itself, whose pace is then measured.
  void SetFrameInterval(int64_t intervalUs);
  // The back buffer becomes the newest frame; ends a lost state. With
  // `pictureBytes`, the buffer holds that many bytes of a JPEG picture of
  // the frame, still to be decoded, rather than the frame itself.
  void Publish(size_t pictureBytes = 0);
  // The source is lost: the consumer gets grey frames without waiting, and
  // `reason` as their FrontReason. The reason's copy is the one thing the
  // slot allocates after construction, once per loss.
  void PublishLost(const std::string& reason);
  // The newest frame is the source's last (a single picture): takes hand
  // it out from now on without waiting for a newer one.
  void Hold();
  // Waits until the consumer has taken the newest frame (or there is none),
  // or until Shutdown. Returns false after Shutdown.
  bool WaitTaken();

  // Consumer side.
  enum class Taken {
    kFresh,  // a frame the consumer had not seen
    kSame,   // no newer frame came within the bound: the front is unchanged
    kGrey,   // the source is lost or never delivered: the front is grey
  };
  // Makes the newest frame the front one, waiting up to `boundUs` for one
  // the consumer has not seen. A lost source ends the wait at once, unless
  // `waitWhileLost` (a source that may still come up at start).
  Taken Take(int64_t boundUs, bool waitWhileLost = false);
  // Two frame intervals of the source, at most kLongestFreshWaitUs (also
  // while the pace is not known yet).
  int64_t FreshWaitUs();
  const uint8_t* Front() const { return buffers_[front_].data(); }
  // The size of the JPEG picture the front buffer holds; 0 when it holds
  // the frame itself (a decoded frame, or grey).
  size_t FrontPictureBytes() const { return pictureBytes_[front_]; }
  // Why the front frame is grey: the reason of the loss; empty while the
  // source has not answered yet (and while the front is a picture).
  const std::string& FrontReason() const { return frontReason_; }
  // The source's own JPEG of the front frame; empty when it has none or
  // the front is grey.
  std::span<const uint8_t> FrontJpeg() const;

  // Wakes every waiter; waits return at once from then on.
  void Shutdown();

 private:
  const int width_;
  const int height_;
  const size_t bytes_;
  PaceClock& clock_;
  std::vector<uint8_t> buffers_[3];
  // Per buffer: the bytes of the picture it holds, 0 for a frame. Set with
  // the buffer's exchange, so it travels with the buffer.
  size_t pictureBytes_[3] = {0, 0, 0};
  // The JPEG of each buffer's frame; jpegSizes_ 0 when it has none.
  std::vector<uint8_t> jpegs_[3];
  size_t jpegSizes_[3] = {0, 0, 0};
  int back_ = 0;
  int newest_ = 1;
  int front_ = 2;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool fresh_ = false;  // newest_ holds a frame the consumer has not taken
  bool published_ = false;
  bool lost_ = false;
  bool held_ = false;
  std::string lostReason_;
  bool frontGrey_ = true;
  std::string frontReason_;  // the consumer's; written under the lock
  bool shutdown_ = false;
  int64_t nominalIntervalUs_ = 0;
  int64_t measuredIntervalUs_ = 0;  // smoothed gap between arrivals
  int64_t lastArrivalUs_ = -1;      // -1: none since the start or a loss
};

}  // namespace lensmod
