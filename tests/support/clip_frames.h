// Reads an alarm clip back with FFmpeg's own tools: each frame's picture
// and time, as a viewer would see them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::testing {

struct ClipFrames {
  std::string codec;        // "h264"
  std::string profile;      // "High"
  std::string pixelFormat;  // "yuv420p"
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::vector<uint8_t>> frames;  // RGB, rows from the top
  std::vector<double> seconds;               // each frame's time
  double duration = 0;                       // as the container says
  std::string error;                         // why nothing was read
};

// Decodes the clip at `path` (in the current folder or absolute).
ClipFrames DecodeClip(const std::string& path);

// The types of the top-level boxes of the MP4 file at `path`, in file order
// ("ftyp", "moov", "mdat"); a box that runs past the end of the file, or a
// file that cannot be read, ends the list with "broken".
std::vector<std::string> TopLevelBoxes(const std::string& path);
// True when the MP4 file at `path` is whole and starts with its type, then
// its one index ("moov") before its one block of frames ("mdat"): a browser
// can play it from the first bytes.
bool IndexFirst(const std::string& path);
// The top-level boxes as text, "ftyp moov free mdat", for failure messages.
std::string BoxesText(const std::string& path);

// The mean of one colour channel (0 red, 1 green, 2 blue) of a rectangle.
double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, int channel,
                   uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);

}  // namespace oculix::testing
