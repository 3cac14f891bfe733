/*
 * Turns passed frames into one difference sum per channel in two steps: Pass analyses a frame and
 * holds its result, and Detect moves that result into the sum that Sum reads. Each step reaches
 * its channel through Find, which yields nothing while the table is closed. The mask and the
 * refusal text are shared by the channels.
 */
#include "motiscope/channel_table.h"

#include <chrono>
#include <cstdio>
#include <new>

#include "contract/frame_limits.h"

namespace oculix::motiscope {

bool PlausibleFrameSize(int32_t width, int32_t height) {
  return width >= 1 && height >= 1 && FrameSizeAllowed(width, height);
}

uint32_t MonotonicMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

bool ChannelTable::Open(int32_t width, int32_t height) {
  // Close also empties the mask, so a mask set before Open is lost; SetMask has to come after it.
  Close();
  open_ = true;
  if (PlausibleFrameSize(width, height)) return true;
  refusal_ = "frame size " + std::to_string(width) + "x" +
             std::to_string(height) +
             " is not usable; each channel takes the size of its first frame";
  return false;
}

void ChannelTable::Close() {
  for (Channel& channel : channels_) channel = Channel{};
  mask_ = MaskPicture{};
  refusal_.clear();
  open_ = false;
}

bool ChannelTable::Pass(int32_t number, int32_t width, int32_t height,
                        const uint8_t* frame) {
  Channel* channel = Find(number);
  if (channel == nullptr) return false;
  // Cleared before the checks below, so that a refused frame leaves 0 for Detect and not the
  // result of an earlier frame.
  channel->hasResult = false;
  channel->result = 0;
  if (frame == nullptr) {
    Refuse(number, "no frame (null pointer)", width, height);
    return false;
  }
  if (!PlausibleFrameSize(width, height)) {
    Refuse(number, "frame size refused", width, height);
    return false;
  }
  MotionModel& model = channel->model;
  if (model.width != width || model.height != height) {
    try {
      ResetModel(model, width, height);
      SetWatchMask(model, ScaleMask(mask_, width, height));
    } catch (const std::bad_alloc&) {
      // Memory may run out with the model partly built; an empty one keeps the next frame from
      // being analysed on those remains.
      model = MotionModel{};
      Refuse(number, "not enough memory for a model", width, height);
      return false;
    }
  }
  channel->result =
      AnalyseFrame(model, frame, *kernels_, MonotonicMilliseconds());
  channel->hasResult = true;
  return true;
}

bool ChannelTable::Detect(int32_t number) {
  Channel* channel = Find(number);
  if (channel == nullptr) return false;
  const bool analysed = channel->hasResult;
  // With no frame passed since the last detection, result is already 0, so a second Detect in a
  // row sets the sum to 0.
  channel->sum = channel->result;
  channel->hasResult = false;
  channel->result = 0;
  return analysed;
}

uint32_t ChannelTable::Sum(int32_t number) const {
  const Channel* channel = Find(number);
  return channel != nullptr ? channel->sum : 0;
}

ChannelTable::Channel* ChannelTable::Find(int32_t number) {
  if (!open_ || number < kFirstChannel || number > kLastChannel) return nullptr;
  return &channels_[static_cast<size_t>(number - kFirstChannel)];
}

const ChannelTable::Channel* ChannelTable::Find(int32_t number) const {
  if (!open_ || number < kFirstChannel || number > kLastChannel) return nullptr;
  return &channels_[static_cast<size_t>(number - kFirstChannel)];
}

void ChannelTable::Refuse(int32_t number, const char* why, int32_t width,
                          int32_t height) {
  char text[160];
  std::snprintf(text, sizeof text, "channel %d: %s (%dx%d); its sum is 0",
                number, why, width, height);
  refusal_ = text;
}

}  // namespace oculix::motiscope
