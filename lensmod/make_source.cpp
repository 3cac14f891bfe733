#include <memory>

#include "lensmod/demo_scene.h"
#include "lensmod/ffmpeg_source.h"
#include "lensmod/source.h"
#include "lensmod/source_choice.h"

namespace lensmod {

std::unique_ptr<FrameSource> MakeSource(const SourceChoice& choice, int width,
                                        int height,
                                        const std::atomic<bool>& stop) {
  switch (choice.kind) {
    case SourceChoice::Kind::kDemo:
      return std::make_unique<DemoSource>(width, height);
    case SourceChoice::Kind::kDevice:
      return OpenCameraDevice(choice.device, width, height, stop);
    case SourceChoice::Kind::kFile: {
      FfmpegInput input;
      // "file:" keeps a path with a colon from being read as a protocol.
      input.url = "file:" + choice.location;
      return std::make_unique<FfmpegSource>(std::move(input), width, height,
                                            stop);
    }
    case SourceChoice::Kind::kUrl: {
      FfmpegInput input;
      input.url = choice.location;
      input.live = true;
      auto& options = input.optionSets.front();
      // Little buffering: the newest picture matters, not a smooth replay.
      options.emplace_back("fflags", "nobuffer");
      // TCP passes firewalls and loses no packets of a large picture.
      options.emplace_back("rtsp_transport", "tcp");
      return std::make_unique<FfmpegSource>(std::move(input), width, height,
                                            stop);
    }
  }
  return nullptr;
}

}  // namespace lensmod
