/*
 * Runs OpenCV's motion detectors in two ways: as benchmarks timed over a stored set of frames, and
 * as judges that turn each frame of a stream into a changed fraction. The benchmarks go round the
 * set through Frames without copying pixels. The judges carry the previous frame or a background
 * model from call to call, so a stream must reach them in order and needs judges of its own. Both
 * ways hold OpenCV to one thread.
 */
#include "opencv_peers.h"

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/background_segm.hpp>
#include <string>
#include <utility>
#if defined(OCULIX_HAVE_BGSEGM)
#include <opencv2/bgsegm.hpp>
#endif

namespace oculix::motiscope::bench {
namespace {

// A borrowed view of the frame set, cheap to pass by value. The set must hold at least one frame,
// as At divides by its size.
struct Frames {
  const std::vector<std::vector<uint8_t>>* frames;
  int width;
  int height;

  // Wraps the stored bytes in a matrix header; the const_cast is there because cv::Mat takes a
  // plain pointer, and the callers here use the result only as input. The index wraps round: with
  // 16 frames, index 17 gives frame 1.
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
  // The first grey picture is made outside the timed loop, so each timed turn does the same work:
  // one conversion and one comparison.
  cv::cvtColor(frames.At(0), previous, cv::COLOR_RGB2GRAY);
  size_t next = 1;
  for (auto _ : state) {
    cv::cvtColor(frames.At(next++), gray, cv::COLOR_RGB2GRAY);
    cv::absdiff(gray, previous, difference);
    cv::threshold(difference, difference, 25, 255, cv::THRESH_BINARY);
    benchmark::DoNotOptimize(cv::countNonZero(difference));
    // Swaps the matrix headers, not the pixels; the older buffer is then overwritten by the next
    // conversion, with no new allocation.
    cv::swap(gray, previous);
  }
}

void Mog2(benchmark::State& state, Frames frames) {
  cv::setNumThreads(1);
  cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor =
      cv::createBackgroundSubtractorMOG2();
  cv::Mat foreground;
  size_t next = 0;
  // Ten untimed frames give the subtractor a background first, so the loop does not time its start
  // from an empty model.
  for (int i = 0; i < 10; ++i) subtractor->apply(frames.At(next++), foreground);
  for (auto _ : state) {
    subtractor->apply(frames.At(next++), foreground);
    benchmark::DoNotOptimize(cv::countNonZero(foreground));
  }
}

// The peers judging a stream. The frame difference counts grey levels more
// than 25 apart from the previous frame.
class FrameDifferenceJudge final : public FrameJudge {
 public:
  FrameDifferenceJudge(int width, int height)
      : width_(width), height_(height) {}
  std::string Name() const override { return "OpenCV diff"; }
  double Judge(const uint8_t* rgb, uint32_t) override {
    const cv::Mat frame(height_, width_, CV_8UC3, const_cast<uint8_t*>(rgb));
    cv::cvtColor(frame, gray_, cv::COLOR_RGB2GRAY);
    // The first frame has nothing to be compared with: it counts as unchanged and becomes the
    // reference for the second.
    if (previous_.empty()) {
      cv::swap(gray_, previous_);
      return 0;
    }
    cv::absdiff(gray_, previous_, difference_);
    cv::swap(gray_, previous_);
    cv::threshold(difference_, difference_, 25, 255, cv::THRESH_BINARY);
    return static_cast<double>(cv::countNonZero(difference_)) /
           (width_ * height_);
  }

 private:
  int width_, height_;
  cv::Mat gray_, previous_, difference_;
};

// A background subtractor with its default settings: the pixels it marks
// as foreground (255), not those it marks as shadow (127).
class SubtractorJudge final : public FrameJudge {
 public:
  SubtractorJudge(std::string name, int width, int height,
                  cv::Ptr<cv::BackgroundSubtractor> subtractor)
      : name_(std::move(name)),
        width_(width),
        height_(height),
        subtractor_(std::move(subtractor)) {}
  std::string Name() const override { return name_; }
  double Judge(const uint8_t* rgb, uint32_t) override {
    const cv::Mat frame(height_, width_, CV_8UC3, const_cast<uint8_t*>(rgb));
    subtractor_->apply(frame, foreground_);
    // 200 lies between the two marks, so shadow drops to 0 and foreground stays 255. Without this
    // step countNonZero would count shadows as changed too.
    cv::threshold(foreground_, foreground_, 200, 255, cv::THRESH_BINARY);
    return static_cast<double>(cv::countNonZero(foreground_)) /
           (width_ * height_);
  }

 private:
  std::string name_;
  int width_, height_;
  cv::Ptr<cv::BackgroundSubtractor> subtractor_;
  cv::Mat foreground_;
};

}  // namespace

// The order here is the order of the peers' columns in the scenario table, which takes the names
// from one set of judges and the results from others.
std::vector<std::unique_ptr<FrameJudge>> MakeOpenCvJudges(int width,
                                                          int height) {
  cv::setNumThreads(1);
  std::vector<std::unique_ptr<FrameJudge>> judges;
  judges.push_back(std::make_unique<FrameDifferenceJudge>(width, height));
  judges.push_back(std::make_unique<SubtractorJudge>(
      "MOG2", width, height, cv::createBackgroundSubtractorMOG2()));
  judges.push_back(std::make_unique<SubtractorJudge>(
      "KNN", width, height, cv::createBackgroundSubtractorKNN()));
#if defined(OCULIX_HAVE_BGSEGM)
  judges.push_back(std::make_unique<SubtractorJudge>(
      "GSOC", width, height, cv::bgsegm::createBackgroundSubtractorGSOC()));
#endif
  return judges;
}

void RegisterOpenCvPeers(const std::string& setName,
                         const std::vector<std::vector<uint8_t>>* frames,
                         int width, int height) {
  // Each registration keeps its own copy of this small struct, so it may end with this function;
  // the frames it points to may not.
  const Frames set{frames, width, height};
  benchmark::RegisterBenchmark(("OpenCvFrameDifference/" + setName).c_str(),
                               FrameDifference, set);
  benchmark::RegisterBenchmark(("OpenCvMog2/" + setName).c_str(), Mog2, set);
}

}  // namespace oculix::motiscope::bench
