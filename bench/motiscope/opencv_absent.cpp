// OpenCV is not installed: nothing to compare with.
#include "opencv_peers.h"

namespace oculix::motiscope::bench {

void RegisterOpenCvPeers(const std::string&,
                         const std::vector<std::vector<uint8_t>>*, int, int) {}

std::vector<std::unique_ptr<FrameJudge>> MakeOpenCvJudges(int, int) {
  return {};
}

}  // namespace oculix::motiscope::bench
