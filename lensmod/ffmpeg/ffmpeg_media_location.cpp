// Clips and streams on Linux: an http:// MJPEG camera read directly, the
// rest through FFmpeg.
#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/ffmpeg/ffmpeg_source.h"
#include "lensmod/http/http_camera_source.h"

namespace lensmod {
namespace {

FfmpegInput LiveInput(const std::string& location) {
  FfmpegInput input;
  input.url = location;
  input.live = true;
  auto& options = input.optionSets.front();
  // Little buffering: the newest picture matters, not a smooth replay.
  options.emplace_back("fflags", "nobuffer");
  // TCP passes firewalls and loses no packets of a large picture.
  options.emplace_back("rtsp_transport", "tcp");
  return input;
}

std::unique_ptr<FrameSource> OpenThroughFfmpeg(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop) {
  if (!live) {
    FfmpegInput input;
    // "file:" keeps a path with a colon from being read as a protocol.
    input.url = "file:" + location;
    return std::make_unique<FfmpegSource>(std::move(input), width, height,
                                          stop);
  }
  return std::make_unique<FfmpegSource>(LiveInput(location), width, height,
                                        stop);
}

// One picture served over the network (a snapshot address): read as a
// clip of one frame, which the capture thread then holds. A stream's
// unbuffered reading would drop the one picture while probing.
std::unique_ptr<FrameSource> OpenPictureThroughFfmpeg(
    const std::string& location, int width, int height,
    const std::atomic<bool>& stop) {
  FfmpegInput input;
  input.url = location;
  return std::make_unique<FfmpegSource>(std::move(input), width, height, stop);
}

}  // namespace

std::unique_ptr<FrameSource> OpenMediaLocation(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop,
                                               PacketSink* sink) {
  // An RTSP camera's packets feed the copied clips as well; http:// is
  // MJPEG as a rule, read without FFmpeg.
  if (live && sink != nullptr && location.rfind("rtsp", 0) == 0) {
    FfmpegInput input = LiveInput(location);
    input.sink = sink;
    return std::make_unique<FfmpegSource>(std::move(input), width, height,
                                          stop);
  }
  return OpenLocation(location, live, width, height, stop, OpenThroughFfmpeg,
                      OpenPictureThroughFfmpeg);
}

}  // namespace lensmod
