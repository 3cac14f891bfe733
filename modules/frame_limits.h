// The largest frames that oculix and its camera module accept: one limit by
// side and by area, so that a size one of them takes the other takes too.
//
// Header only, constants only; safe from any thread.
#pragma once

#include <cstdint>

namespace oculix {

// Neither side longer than this...
inline constexpr int kMaxFrameSide = 8192;
// ...and no more pixels in all than 8K UHD (7680x4320).
inline constexpr int64_t kMaxFramePixels = int64_t{7680} * 4320;

// Whether frames of `width` x `height` are within the limit.
constexpr bool FrameSizeAccepted(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxFrameSide &&
         height <= kMaxFrameSide && width * height <= kMaxFramePixels;
}

}  // namespace oculix
