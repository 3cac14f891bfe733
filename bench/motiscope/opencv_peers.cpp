#include "opencv_peers.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>

namespace oculix::motiscope::bench {
namespace {

struct Frames {
  const std::vector<std::vector<uint8_t>>* frames;
  int width;
  int height;

  cv::Mat At(size_t index) const {
    return cv::Mat(
        height, width, CV_8UC3,
        const_cast<uint8_t*>((*frames)[index % frames->size()].data()));
  }
};

// Grey conversion, absolute difference with the previous frame, a fixed
// threshold and a count: the plain frame difference.
void FrameDifference(benchmark::State& state, Frames frames) {
  cv::setNumThreads(1);
  cv::Mat previous, gray, difference;
  cv::cvtColor(frames.At(0), previous, cv::COLOR_RGB2GRAY);
  size_t next = 1;
  for (auto _ : state) {
    cv::cvtColor(frames.At(next++), gray, cv::COLOR_RGB2GRAY);
    cv::absdiff(gray, previous, difference);
    cv::threshold(difference, difference, 25, 255, cv::THRESH_BINARY);
    benchmark::DoNotOptimize(cv::countNonZero(difference));
    cv::swap(gray, previous);
  }
}

void Mog2(benchmark::State& state, Frames frames) {
  cv::setNumThreads(1);
  cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor =
      cv::createBackgroundSubtractorMOG2();
  cv::Mat foreground;
  size_t next = 0;
  for (int i = 0; i < 10; ++i) subtractor->apply(frames.At(next++), foreground);
  for (auto _ : state) {
    subtractor->apply(frames.At(next++), foreground);
    benchmark::DoNotOptimize(cv::countNonZero(foreground));
  }
}

}  // namespace

void RegisterOpenCvPeers(const std::string& setName,
                         const std::vector<std::vector<uint8_t>>* frames,
                         int width, int height) {
  const Frames set{frames, width, height};
  benchmark::RegisterBenchmark(("OpenCvFrameDifference/" + setName).c_str(),
                               FrameDifference, set);
  benchmark::RegisterBenchmark(("OpenCvMog2/" + setName).c_str(), Mog2, set);
}

}  // namespace oculix::motiscope::bench
