// Camera devices on Linux: /dev/videoN through FFmpeg's video4linux2 input.
#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/ffmpeg/ffmpeg_source.h"

namespace lensmod {

std::string CameraDeviceLabel(int device) {
  return "camera " + std::to_string(device) + " (/dev/video" +
         std::to_string(device) + ")";
}

std::unique_ptr<FrameSource> OpenCameraDevice(int device, int width, int height,
                                              const std::atomic<bool>& stop) {
  FfmpegInput input;
  input.url = "/dev/video" + std::to_string(device);
  input.format = "video4linux2";
  input.live = true;
  input.poll = true;
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  // Up to 640x480 uncompressed YUYV is cheapest to convert and carries no
  // compression noise; above that, USB bandwidth makes MJPEG the format
  // that keeps the frame rate. Then the driver's own choice, at our size,
  // then anything at all.
  const bool small = width * height <= 640 * 480;
  const char* first = small ? "yuyv422" : "mjpeg";
  const char* second = small ? "mjpeg" : "yuyv422";
  input.optionSets = {
      {{"video_size", size}, {"input_format", first}},
      {{"video_size", size}, {"input_format", second}},
      {{"video_size", size}},
      {},
  };
  return std::make_unique<FfmpegSource>(std::move(input), width, height, stop);
}

}  // namespace lensmod
