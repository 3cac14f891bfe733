// Camera devices on a platform without a backend yet: the device fails to
// open with a clear reason, and clips, streams and the demo still work.
#include <memory>
#include <string>

#include "lensmod/source.h"

namespace lensmod {
namespace {

class NoCamera final : public FrameSource {
 public:
  bool Open(std::string& error) override {
    error = "camera devices are not supported on this platform yet";
    return false;
  }
  ReadResult Read(uint8_t*, std::string& error) override {
    error = "not open";
    return ReadResult::kFailed;
  }
  bool Rewind() override { return false; }
  void Close() override {}
  int64_t FrameIntervalUs() const override { return 0; }
};

}  // namespace

std::string CameraDeviceLabel(int device) {
  return "camera " + std::to_string(device);
}

std::unique_ptr<FrameSource> OpenCameraDevice(int, int, int,
                                              const std::atomic<bool>&) {
  return std::make_unique<NoCamera>();
}

}  // namespace lensmod
