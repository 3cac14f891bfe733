// Bounds on what a source may send, tied to the frame size asked for: a
// compressed picture larger than 4 bytes a pixel plus 1 MB is no camera
// picture but a broken or hostile source, and is dropped unread.
//
// Header only; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "contract/frame_limits.h"

namespace lensmod {

inline constexpr size_t kPictureSlackBytes = 1 << 20;

constexpr size_t MaxPictureBytes(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height) * 4 +
         kPictureSlackBytes;
}

// Why a picture of `bytes` was dropped, for the message of a lost source.
inline std::string TooLargeMessage(size_t bytes, size_t limit) {
  return "a picture of " + std::to_string(bytes) + " bytes, more than the " +
         std::to_string(limit) + " bytes allowed for this frame size";
}

}  // namespace lensmod
