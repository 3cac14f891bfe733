#include <memory>

#include "lensmod/common/source.h"
#include "lensmod/common/source_choice.h"
#include "lensmod/demo/demo_scene.h"

namespace lensmod {

std::unique_ptr<FrameSource> MakeSource(const SourceChoice& choice, int width,
                                        int height,
                                        const std::atomic<bool>& stop,
                                        PacketSink* sink) {
  switch (choice.kind) {
    case SourceChoice::Kind::kDemo:
      return std::make_unique<DemoSource>(
          width, height,
          choice.demoPeriodUs > 0 ? choice.demoPeriodUs : kCrossingPeriodUs);
    case SourceChoice::Kind::kDevice:
      return OpenCameraDevice(choice.device, width, height, stop);
    case SourceChoice::Kind::kFile:
      return OpenMediaLocation(choice.location, /*live=*/false, width, height,
                               stop);
    case SourceChoice::Kind::kUrl:
      return OpenMediaLocation(choice.location, /*live=*/true, width, height,
                               stop, sink);
  }
  return nullptr;
}

}  // namespace lensmod
