// RunCapture: the body of a camera's capture thread. Reads frames from the
// source into the slot, paced for clips and the demo (real time, or one
// frame per take), loops clips, and survives a failing source: one message
// per outage, grey frames meanwhile (the message is the slot's reason for
// them), retries with growing pauses, and a message when the source is
// back. A source that ends after its first picture (a photo) holds that
// picture, with one message.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "lensmod/common/frame_slot.h"
#include "lensmod/common/pace_clock.h"
#include "lensmod/common/source.h"
#include "lensmod/common/source_choice.h"

namespace lensmod {

// Pauses between retries of a failed source: the first, doubled after each
// failure up to the last.
inline constexpr int64_t kFirstRetryUs = 500'000;
inline constexpr int64_t kLongestRetryUs = 10'000'000;
// A clip that fell further behind than this (a stalled disk, a suspended
// machine) starts its pacing afresh instead of racing to catch up.
inline constexpr int64_t kCatchUpLimitUs = 2'000'000;

struct CaptureOptions {
  PaceSettings pace;
  std::string label;  // names the source in messages
};

// Receives each message, one line without its end.
using MessageSink = std::function<void(const std::string&)>;

// Runs until `stop` is set and the clock and the slot have been woken.
void RunCapture(FrameSource& source, FrameSlot& slot, PaceClock& clock,
                const CaptureOptions& options, const std::atomic<bool>& stop,
                const MessageSink& say);

}  // namespace lensmod
