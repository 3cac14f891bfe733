// Something that judges a stream of frames, frame by frame: our analysis or
// a peer's.
#pragma once

#include <cstdint>
#include <string>

namespace oculix::motiscope::bench {

class FrameJudge {
 public:
  virtual ~FrameJudge() = default;
  virtual std::string Name() const = 0;
  // The changed fraction of `rgb` (RGB, 3 bytes a pixel, rows from the
  // top), taken at `nowMs`.
  virtual double Judge(const uint8_t* rgb, uint32_t nowMs) = 0;
};

}  // namespace oculix::motiscope::bench
