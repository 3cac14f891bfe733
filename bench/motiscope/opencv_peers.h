// OpenCV's grey frame difference and MOG2 background subtractor, timed on
// the same frames as our analysis, and those with its KNN and (from the
// contributed modules) GSOC subtractors judged on the same scenarios, when
// OpenCV is installed; the build links opencv_absent.cpp instead when it is
// not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame_judge.h"

namespace oculix::motiscope::bench {

// Registers the peers' benchmarks as "<Peer>/<setName>"; `frames` (RGB) must
// outlive the run.
void RegisterOpenCvPeers(const std::string& setName,
                         const std::vector<std::vector<uint8_t>>* frames,
                         int width, int height);

// Fresh peers for width x height RGB frames; none without OpenCV.
std::vector<std::unique_ptr<FrameJudge>> MakeOpenCvJudges(int width,
                                                          int height);

}  // namespace oculix::motiscope::bench
