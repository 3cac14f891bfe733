// The usual frame, and the smallest and largest frame oculix and its camera
// module work with, by side and by area. Both sides of the module contract
// use these numbers.
#pragma once

#include <cstdint>

namespace oculix {

// The frame both sides use when the settings ask for no other size.
inline constexpr uint32_t kDefaultFrameWidth = 640;
inline constexpr uint32_t kDefaultFrameHeight = 480;

inline constexpr uint32_t kMaxFrameSide = 8192;
// Below this a person is a few pixels, which no threshold tells from noise.
inline constexpr uint32_t kMinFrameWidth = 32;
inline constexpr uint32_t kMinFrameHeight = 24;
inline constexpr uint64_t kMaxFramePixels = 7680ull * 4320ull;

// True when a width x height frame is within both limits.
constexpr bool FrameSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxFrameSide &&
         height <= kMaxFrameSide && width * height <= kMaxFramePixels;
}

}  // namespace oculix
