// The demo scene: a synthetic room for users without a camera. The room is
// calm, with light sensor noise, for the first kCalmUs; from then on a
// figure walks across it, taking kCrossingUs, once every kCrossingPeriodUs
// (or the period given: tests that need walks far apart ask for it).
// Frame n shows the scene at n * kDemoIntervalUs, so a replay is identical.
//
// Not thread-safe: one scene per capture thread.
#pragma once

#include <cstdint>
#include <vector>

#include "lensmod/common/source.h"

namespace lensmod {

inline constexpr int64_t kDemoIntervalUs = 1'000'000 / 15;
inline constexpr int64_t kCalmUs = 20'000'000;
inline constexpr int64_t kCrossingUs = 4'000'000;
inline constexpr int64_t kCrossingPeriodUs = 15'000'000;

class DemoScene {
 public:
  DemoScene(int width, int height, int64_t periodUs = kCrossingPeriodUs);
  // Writes the scene at `timeUs` into `frame` (width * height * 3 bytes);
  // `noiseSeed` picks the sensor noise.
  void Render(int64_t timeUs, uint64_t noiseSeed, uint8_t* frame) const;
  // The room alone, without noise or figure.
  const std::vector<uint8_t>& room() const { return room_; }
  // Where the figure's middle is at `timeUs`, as a fraction of the width
  // (outside 0..1 while it enters or leaves), or a negative number
  // far below -1 when no figure is on its way.
  static double FigurePosition(int64_t timeUs,
                               int64_t periodUs = kCrossingPeriodUs);

 private:
  void DrawFigure(double centre, int64_t timeUs, uint8_t* frame) const;

  const int width_;
  const int height_;
  const int64_t periodUs_;
  std::vector<uint8_t> room_;
  std::vector<int8_t> noise_;
};

class DemoSource final : public FrameSource {
 public:
  DemoSource(int width, int height, int64_t periodUs = kCrossingPeriodUs)
      : scene_(width, height, periodUs) {}
  bool Open(std::string&) override {
    frame_ = 0;
    return true;
  }
  ReadResult Read(uint8_t* frame, std::string&) override {
    scene_.Render(frame_ * kDemoIntervalUs, static_cast<uint64_t>(frame_),
                  frame);
    ++frame_;
    return ReadResult::kFrame;
  }
  bool Rewind() override {
    frame_ = 0;
    return true;
  }
  void Close() override {}
  int64_t FrameIntervalUs() const override { return kDemoIntervalUs; }

 private:
  DemoScene scene_;
  int64_t frame_ = 0;
};

}  // namespace lensmod
