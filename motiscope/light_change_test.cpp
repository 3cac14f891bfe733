#include "motiscope/light_change.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace oculix::motiscope {
namespace {

constexpr int kSide = 8;

// An 8x8 block: its background, the frame's grey levels (as RGB), and
// spreads of 10 (the model's least: a quiet camera).
struct Block {
  std::vector<uint8_t> background = std::vector<uint8_t>(kSide * kSide);
  std::vector<uint8_t> rgb = std::vector<uint8_t>(3 * kSide * kSide);
  std::vector<uint8_t> state = std::vector<uint8_t>(kSide * kSide, 10);

  void SetFrame(int at, double level) {
    const auto grey = static_cast<uint8_t>(std::clamp(level, 0.0, 255.0));
    std::fill_n(rgb.begin() + 3 * at, 3, grey);
  }
  BlockFit Compare() const {
    return CompareBlock(rgb.data(), 3 * kSide, background.data(), state.data(),
                        kSide, kSide, kSide);
  }
};

// A textured background: a wall's grain and an edge through the block.
Block Textured(uint32_t seed) {
  Block block;
  std::mt19937 random(seed);
  std::normal_distribution<double> grain(0.0, 6.0);
  for (int at = 0; at < kSide * kSide; ++at) {
    const double level = (at % kSide < 3 ? 90.0 : 140.0) + grain(random);
    block.background[at] = static_cast<uint8_t>(level);
  }
  return block;
}

// What light does to a block, and what objects do, against a textured
// background; the frame gets a camera's noise of 2 levels.
TEST(LightChange, TellsLightFromObjects) {
  struct Case {
    const char* what;
    double gain, offset;  // frame = gain * background + offset ...
    bool object;          // ... or an object's own texture instead
    double objectLevel;
    BlockLight expected;
  };
  const Case cases[] = {
      {"lamp off: 40 % as bright", 0.4, 0, false, 0, BlockLight::kLit},
      {"infrared: brighter, lifted", 1.6, 20, false, 0, BlockLight::kLit},
      {"headlights: half again as bright", 1.5, 0, false, 0, BlockLight::kLit},
      {"blob at the lens: 40 % of the view through a glow", 0.4, 130, false, 0,
       BlockLight::kLit},
      {"a person's folds", 0, 0, true, 70, BlockLight::kStructure},
      {"an even object hiding the texture", 0, 0, true, 200,
       BlockLight::kStructure},
  };
  for (const Case& c : cases) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
      Block block = Textured(seed);
      std::mt19937 random(seed + 1000);
      std::normal_distribution<double> noise(0.0, 2.0);
      for (int at = 0; at < kSide * kSide; ++at) {
        const int x = at % kSide, y = at / kSide;
        double level = c.gain * block.background[at] + c.offset;
        if (c.object) {
          // An even object, or one with coarse folds of +-12 levels
          // across the background's edge.
          level = c.objectLevel +
                  (c.objectLevel < 100 ? ((y / 3 + x / 8) % 3 - 1) * 12 : 0);
        }
        block.SetFrame(at, level + noise(random));
      }
      EXPECT_EQ(block.Compare().light, c.expected)
          << c.what << ", seed " << seed;
    }
  }
}

// A block whose pixels moved without a change of light (leaves, a sway)
// keeps its level: it is left to the rules of motion, not excused.
TEST(LightChange, MotionAtTheSameLevelIsNotLight) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    Block block = Textured(seed);
    for (int at = 0; at < kSide * kSide; ++at) {
      // The texture shifted by three columns, wrapping.
      const int x = at % kSide, y = at / kSide;
      block.SetFrame(at, block.background[y * kSide + (x + 3) % kSide]);
    }
    EXPECT_EQ(block.Compare().light, BlockLight::kStructure) << seed;
  }
}

// Flat before and after: cannot tell, and the fit carries the level's
// ratio, so that the block can take the light when the whole view did.
TEST(LightChange, FlatBlocksReportTheirRatio) {
  Block block;
  std::fill(block.background.begin(), block.background.end(), 100);
  for (int at = 0; at < kSide * kSide; ++at) block.SetFrame(at, 50 + at % 2);
  const BlockFit fit = block.Compare();
  EXPECT_EQ(fit.light, BlockLight::kFlat);
  EXPECT_NEAR(fit.gainQ8, 129, 2);
}

// Taking the light in maps the background through the fit, clamped, and
// clears the pixels' age.
TEST(LightChange, RelightMapsTheBackgroundAndClearsTheAge) {
  std::vector<uint8_t> background{10, 100, 200, 250};
  std::vector<uint8_t> state{0x4A, 0x8A, 0x0A, 0xCA};
  BlockFit fit;
  fit.gainQ8 = 384;  // 1.5
  fit.offset = -5;
  RelightBlock(background.data(), state.data(), 4, 4, 1, fit);
  EXPECT_EQ(background, (std::vector<uint8_t>{10, 145, 255, 255}));
  EXPECT_EQ(state, (std::vector<uint8_t>{0x0A, 0x0A, 0x0A, 0x0A}));
}

}  // namespace
}  // namespace oculix::motiscope
