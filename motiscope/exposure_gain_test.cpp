/*
 * Checks the gain estimate on synthetic views whose true gain is known. Lit builds a background
 * and the same scene relit, and Estimate hands both to EstimateGain; the expected value is the
 * gain times 256, or kUnitGain where no change may be reported.
 */
#include "motiscope/exposure_gain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace oculix::motiscope {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A background of every usable level, and a frame of it lit with `gain`,
// grey (r = g = b), with the left `covered` fraction of each row hidden by
// a dark object.
struct View {
  std::vector<uint8_t> background;
  std::vector<uint8_t> frame;
};

View Lit(double gain, double covered = 0.0, int width = kWidth,
         int height = kHeight) {
  View view;
  view.background.resize(static_cast<size_t>(width) * height);
  view.frame.resize(view.background.size() * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * width + x;
      // Levels run from 20 to 219, inside the 16 to 239 that the estimate accepts, so the
      // background alone rules out no sample.
      const int level = 20 + (x * 7 + y * 3) % 200;
      view.background[at] = static_cast<uint8_t>(level);
      const long lit = x < covered * width
                           ? 40
                           : std::clamp(std::lround(level * gain), 0L, 255L);
      std::fill_n(&view.frame[3 * at], 3, static_cast<uint8_t>(lit));
    }
  }
  return view;
}

uint32_t Estimate(const View& view, int width = kWidth, int height = kHeight) {
  return EstimateGain(view.frame.data(), view.background.data(), width, height);
}

TEST(EstimateGain, FindsAFrameWideBrightnessChange) {
  // Ratios are cut to whole steps, hence the tolerance. At 1.8, levels from 142 up clip to 255 and
  // are skipped; the darker ones still give the median.
  for (double gain : {0.55, 0.75, 0.9, 1.1, 1.33, 1.8}) {
    const uint32_t estimate = Estimate(Lit(gain));
    EXPECT_NEAR(estimate, gain * 256, 3) << "gain " << gain;
  }
}

TEST(EstimateGain, IgnoresWhatCoversLessThanHalfTheView) {
  // At 0.45 the object hides 144 of 320 columns, which is 36 of the 80 samples in a row.
  for (double covered : {0.1, 0.3, 0.45}) {
    EXPECT_NEAR(Estimate(Lit(1.25, covered)), 1.25 * 256, 3)
        << "covered " << covered;
  }
}

TEST(EstimateGain, LeavesSmallAndImplausibleChangesAlone) {
  struct Case {
    const char* what;
    double gain;
  };
  // In 1/256 steps, 1.012 is about 259, within 4 of 256; 2.6 lands in the overflow bin 511, and
  // 0.35 is about 90, below 128.
  const Case cases[] = {
      {"no change", 1.0},
      {"drift within the dead zone", 1.012},
      {"drift within the dead zone, darker", 0.988},
      {"more than twice as bright", 2.6},
      {"less than half as bright", 0.35},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Estimate(Lit(c.gain)), kUnitGain) << c.what;
  }
}

TEST(EstimateGain, NeedsEnoughUsableSamples) {
  // Black, white or tiny views give nothing to judge by.
  View dark = Lit(1.5);
  std::fill(dark.background.begin(), dark.background.end(), uint8_t{5});
  EXPECT_EQ(Estimate(dark), kUnitGain) << "black background";
  View white = Lit(0.7);
  std::fill(white.background.begin(), white.background.end(), uint8_t{250});
  EXPECT_EQ(Estimate(white), kUnitGain) << "white background";
  // The first sampled row is 8, past the end of both tiny views, so they yield no samples.
  EXPECT_EQ(Estimate(Lit(1.5, 0.0, 8, 8), 8, 8), kUnitGain) << "8x8 view";
  EXPECT_EQ(Estimate(Lit(1.5, 0.0, 1, 1), 1, 1), kUnitGain) << "1x1 view";
}

}  // namespace
}  // namespace oculix::motiscope
