// Reads an alarm clip back with FFmpeg's own tools: each frame's picture
// and time, as a viewer would see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::testing {

struct ClipFrames {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<uint8_t>> frames;  // RGB, rows from the top
  std::vector<double> seconds;               // each frame's time
  double duration = 0;                       // as the container says
  std::string error;                         // why nothing was read
};

// Decodes the clip at `path` (in the current folder or absolute).
ClipFrames DecodeClip(const std::string& path);

// The mean of one colour channel (0 red, 1 green, 2 blue) of a rectangle.
double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, int channel,
                   uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

}  // namespace oculix::testing
