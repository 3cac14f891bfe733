// Clips and streams on Linux, read through FFmpeg.
#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/ffmpeg/ffmpeg_source.h"

namespace lensmod {

std::unique_ptr<FrameSource> OpenMediaLocation(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop) {
  FfmpegInput input;
  if (!live) {
    // "file:" keeps a path with a colon from being read as a protocol.
    input.url = "file:" + location;
    return std::make_unique<FfmpegSource>(std::move(input), width, height,
                                          stop);
  }
  input.url = location;
  input.live = true;
  auto& options = input.optionSets.front();
  // Little buffering: the newest picture matters, not a smooth replay.
  options.emplace_back("fflags", "nobuffer");
  // TCP passes firewalls and loses no packets of a large picture.
  options.emplace_back("rtsp_transport", "tcp");
  return std::make_unique<FfmpegSource>(std::move(input), width, height, stop);
}

}  // namespace lensmod
