#include "tests/support/clip_frames.h"

#include <sstream>

#include "tests/support/test_folder.h"

namespace oculix::testing {

ClipFrames DecodeClip(const std::string& path) {
  ClipFrames clip;
  const ProgramRun probe = RunProgram(
      {"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0",
       "-show_entries", "stream=width,height:format=duration:frame=pts_time",
       "-of", "default=noprint_wrappers=1", path},
      ".");
  if (probe.exitCode != 0) {
    clip.error = "ffprobe: " + probe.err;
    return clip;
  }
  std::istringstream lines(probe.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (value == "N/A") continue;
    if (key == "width") clip.width = static_cast<uint32_t>(std::stoul(value));
    if (key == "height") clip.height = static_cast<uint32_t>(std::stoul(value));
    if (key == "duration") clip.duration = std::stod(value);
    if (key == "pts_time") clip.seconds.push_back(std::stod(value));
  }
  const ProgramRun decoded = RunProgram(
      {"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", path, "-vsync",
       "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"},
      ".");
  if (decoded.exitCode != 0 || clip.width == 0 || clip.height == 0) {
    clip.error = "ffmpeg: " + decoded.err;
    return clip;
  }
  const size_t bytes = size_t{clip.width} * clip.height * 3;
  for (size_t at = 0; at + bytes <= decoded.out.size(); at += bytes) {
    clip.frames.emplace_back(
        decoded.out.begin() + static_cast<long>(at),
        decoded.out.begin() + static_cast<long>(at + bytes));
  }
  return clip;
}

double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, int channel,
                   uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  double sum = 0;
  size_t count = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      sum += rgb[(size_t{y} * width + x) * 3 + static_cast<size_t>(channel)];
      ++count;
    }
  }
  return count == 0 ? 0 : sum / static_cast<double>(count);
}

}  // namespace oculix::testing
