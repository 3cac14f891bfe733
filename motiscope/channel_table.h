// The state behind the module's C exports: a few independent channels, each
// with its own motion model and difference sum. Channel 1 is the one oculix
// uses.
//
// A frame is analysed while it is being passed (the caller's buffer is only
// known to be valid during that call), stamped with a monotonic clock, as
// the model keeps time in seconds, not frames; the detection step then makes
// that result the channel's difference sum. Every call is harmless in any order
// and with any arguments: before Open or after Close, with an unknown
// channel, a null frame or an absurd size, it does nothing and returns
// false or 0. A frame of another size than the channel's model starts a new
// model of that size. Refusals are not printed: the last one's reason is
// kept for the host, which says it.
//
// Not thread-safe: the exports serialise the calls.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "motiscope/motion_model.h"
#include "motiscope/row_kernels.h"
#include "motiscope/watch_mask.h"

namespace oculix::motiscope {

// Frame sizes the module accepts: those within the frame limits of the
// module contract.
bool PlausibleFrameSize(int32_t width, int32_t height);

// Milliseconds of the process's monotonic clock, wrapping at 2^32.
uint32_t MonotonicMilliseconds();

class ChannelTable {
 public:
  static constexpr int32_t kFirstChannel = 1;
  static constexpr int32_t kLastChannel = 4;

  explicit ChannelTable(const RowKernels& kernels) : kernels_(&kernels) {}

  // Starts the module, forgetting every channel. The size is what the
  // caller expects to pass; channels take the size of their first frame.
  // Returns false (and still starts) when the size is not plausible.
  bool Open(int32_t width, int32_t height);
  // Frees every channel's model and the mask; the table is closed
  // afterwards.
  void Close();
  // The watch mask every channel applies from its next new model on,
  // scaled to its frame size; an empty picture watches every pixel.
  void SetMask(MaskPicture mask) { mask_ = std::move(mask); }
  // Analyses `frame` (width * height * 3 bytes, RGB, rows from the top) on
  // `channel`. Returns true when it was analysed; otherwise the channel's
  // next sum is 0.
  bool Pass(int32_t channel, int32_t width, int32_t height,
            const uint8_t* frame);
  // Makes the result of the frame passed since the last detection the
  // channel's difference sum (0 when none was). Returns true when a frame
  // had been analysed.
  bool Detect(int32_t channel);
  // The channel's difference sum: changed pixels of its last detected frame.
  uint32_t Sum(int32_t channel) const;
  // Why the last call that failed did; empty before any did.
  const std::string& refusal() const { return refusal_; }
  // Makes `reason` the refusal of a start the exports turn down.
  void SetRefusal(std::string reason) { refusal_ = std::move(reason); }

 private:
  struct Channel {
    MotionModel model;
    bool hasResult = false;  // a frame was analysed since the last detection
    uint32_t result = 0;
    uint32_t sum = 0;
  };
  Channel* Find(int32_t channel);
  const Channel* Find(int32_t channel) const;
  void Refuse(int32_t number, const char* why, int32_t width, int32_t height);

  const RowKernels* kernels_;
  bool open_ = false;
  MaskPicture mask_;
  std::string refusal_;
  std::array<Channel, kLastChannel - kFirstChannel + 1> channels_;
};

}  // namespace oculix::motiscope
