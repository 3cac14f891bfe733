#include "lensmod/demo/demo_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace lensmod {
namespace {

// Share of pixels where some channel differs from `reference` by more than
// `threshold`.
double ChangedShare(const std::vector<uint8_t>& frame,
                    const std::vector<uint8_t>& reference, int threshold) {
  size_t changed = 0;
  for (size_t i = 0; i < frame.size(); i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(int(frame[i + c]) - int(reference[i + c])) > threshold) {
        ++changed;
        break;
      }
    }
  }
  return double(changed) / double(frame.size() / 3);
}

struct Size {
  int width, height;
};

class DemoSceneSizes : public ::testing::TestWithParam<Size> {};

TEST_P(DemoSceneSizes, CalmRoomForTwentySecondsThenAFigureWalksThrough) {
  const auto [width, height] = GetParam();
  const DemoScene scene(width, height);
  const std::vector<uint8_t>& room = scene.room();
  std::vector<uint8_t> frame(room.size());
  uint64_t seed = 0;
  // The calm room: light noise everywhere, nothing large.
  for (int64_t t = 0; t < kCalmUs; t += 500'000) {
    scene.Render(t, seed++, frame.data());
    ASSERT_LT(ChangedShare(frame, room, 12), 0.001) << "at " << t << " us";
    if (width * height >= 100) {
      ASSERT_GT(ChangedShare(frame, room, 0), 0.2) << "no noise at " << t;
    }
  }
  // During a crossing the figure covers well over 3% of the picture while
  // it is inside; before and after the room is calm again.
  for (int crossing = 0; crossing < 3; ++crossing) {
    const int64_t start = kCalmUs + crossing * kCrossingPeriodUs;
    for (int64_t t = start + 1'000'000; t <= start + 3'000'000; t += 250'000) {
      scene.Render(t, seed++, frame.data());
      ASSERT_GT(ChangedShare(frame, room, 40), 0.05)
          << "crossing " << crossing << " at " << t << " us";
    }
    scene.Render(start + kCrossingUs + 500'000, seed++, frame.data());
    ASSERT_LT(ChangedShare(frame, room, 12), 0.001) << "after " << crossing;
    scene.Render(start - 500'000, seed++, frame.data());
    ASSERT_LT(ChangedShare(frame, room, 12), 0.001) << "before " << crossing;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, DemoSceneSizes,
                         ::testing::Values(Size{640, 480}, Size{320, 240},
                                           Size{1280, 720}, Size{81, 61}));

TEST(DemoScene, FigureEntersFromOutsideAndWalksBothWays) {
  const int64_t first = kCalmUs, second = kCalmUs + kCrossingPeriodUs;
  EXPECT_LT(DemoScene::FigurePosition(first), 0.0);
  EXPECT_GT(DemoScene::FigurePosition(first + kCrossingUs - 1), 1.0);
  EXPECT_LT(DemoScene::FigurePosition(first + 1'000'000),
            DemoScene::FigurePosition(first + 2'000'000));
  EXPECT_GT(DemoScene::FigurePosition(second), 1.0);
  EXPECT_GT(DemoScene::FigurePosition(second + 1'000'000),
            DemoScene::FigurePosition(second + 2'000'000));
  EXPECT_LT(DemoScene::FigurePosition(kCalmUs - 1), -1.0);
}

TEST(DemoScene, AGivenPeriodSpacesTheWalks) {
  const int64_t period = 45'000'000;
  EXPECT_GT(DemoScene::FigurePosition(kCalmUs + 1'000'000, period), 0.0);
  // Where the usual period brings the second walk, the room is empty.
  EXPECT_LT(DemoScene::FigurePosition(kCalmUs + kCrossingPeriodUs + 1'000'000,
                                      period),
            -1.0);
  EXPECT_GT(DemoScene::FigurePosition(kCalmUs + period + 1'000'000, period),
            0.0);
  // The scene draws the figure on its own period.
  const DemoScene scene(64, 48, period);
  std::vector<uint8_t> frame(scene.room().size());
  scene.Render(kCalmUs + kCrossingPeriodUs + 2'000'000, 0, frame.data());
  EXPECT_LT(ChangedShare(frame, scene.room(), 40), 0.01);
  scene.Render(kCalmUs + period + 2'000'000, 0, frame.data());
  EXPECT_GT(ChangedShare(frame, scene.room(), 40), 0.05);
}

TEST(DemoScene, SameFrameNumberGivesTheSamePicture) {
  DemoSource a(64, 48), b(64, 48);
  std::string error;
  ASSERT_TRUE(a.Open(error));
  ASSERT_TRUE(b.Open(error));
  std::vector<uint8_t> one(64 * 48 * 3), two(one.size()), three(one.size());
  a.Read(one.data(), error);
  b.Read(two.data(), error);
  EXPECT_EQ(one, two);
  a.Read(three.data(), error);
  EXPECT_NE(one, three);  // the noise moves
  ASSERT_TRUE(a.Rewind());
  a.Read(three.data(), error);
  EXPECT_EQ(one, three);
}

}  // namespace
}  // namespace lensmod
