/*
 * Checks the scaler on small pictures built in memory, comparing the bytes it writes with values
 * worked out by hand or by formula. Picture supplies the pixels with recognisable filler around
 * them, and the Scale helper runs Configure and Scale on a fresh scaler. The cases cover both the
 * equal-size copy and the blending path.
 */
#include "lensmod/mediafoundation/bgrx_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace lensmod {
namespace {

// Members follow memory order, so {1, 2, 3} is blue 1, green 2, red 3 and is expected as 3, 2, 1
// in a frame.
struct Bgrx {
  uint8_t b, g, r;
};

// A picture of `width` x `height` 32-bit pixels with `padding` spare bytes
// at the end of each row.
class Picture {
 public:
  Picture(int width, int height, int padding = 0)
      : width_(width), pitch_(width * 4 + padding) {
    // The 0xEE filler makes a read of row padding show up as a wrong colour.
    bytes_.assign(static_cast<size_t>(pitch_) * height, 0xEE);
  }
  void Set(int x, int y, Bgrx colour) {
    uint8_t* p = &bytes_[static_cast<size_t>(y) * pitch_ + x * 4];
    p[0] = colour.b;
    p[1] = colour.g;
    p[2] = colour.r;
    p[3] = 0x55;  // the X byte is never read
  }
  const uint8_t* top() const { return bytes_.data(); }
  ptrdiff_t pitch() const { return pitch_; }
  int width() const { return width_; }

 private:
  int width_;
  int pitch_;
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Scale(const uint8_t* top, ptrdiff_t pitch, int fromWidth,
                           int fromHeight, int width, int height) {
  BgrxScaler scaler;
  EXPECT_TRUE(scaler.Configure(fromWidth, fromHeight, width, height));
  std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 3, 0);
  scaler.Scale(top, pitch, frame.data());
  return frame;
}

TEST(BgrxScaler, SameSizeSwapsToRgbAndSkipsRowPadding) {
  Picture picture(2, 2, /*padding=*/8);
  picture.Set(0, 0, {1, 2, 3});
  picture.Set(1, 0, {4, 5, 6});
  picture.Set(0, 1, {7, 8, 9});
  picture.Set(1, 1, {10, 11, 12});
  const auto frame = Scale(picture.top(), picture.pitch(), 2, 2, 2, 2);
  EXPECT_EQ(frame,
            (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
}

TEST(BgrxScaler, BottomUpPictureComesOutTopRowFirst) {
  // Stored bottom-up: memory holds the bottom row first; the caller passes
  // the top row and a negative pitch.
  Picture stored(1, 3);
  stored.Set(0, 0, {0, 0, 30});  // bottom row in memory
  stored.Set(0, 1, {0, 0, 20});
  stored.Set(0, 2, {0, 0, 10});  // top row
  const uint8_t* top = stored.top() + 2 * stored.pitch();
  // Height 3 takes the copy path, height 6 the blending one. At 6 the first and last rows clamp to
  // source rows 0 and 2, so the ends stay exactly 10 and 30.
  for (int height : {3, 6}) {
    const auto frame = Scale(top, -stored.pitch(), 1, 3, 1, height);
    EXPECT_EQ(frame.front(), 10) << "height " << height;
    // With a width of 1, the third byte from the end is the red of the bottom row.
    EXPECT_EQ(frame[frame.size() - 3], 30) << "height " << height;
  }
}

TEST(BgrxScaler, UniformPictureStaysUniformAtAnySize) {
  // No case keeps its size, so each one blends. From 1x1, all four neighbours are the same pixel.
  const struct {
    int fromWidth, fromHeight, width, height;
  } cases[] = {{4, 4, 2, 2},         {2, 2, 4, 4},         {3, 3, 2, 5},
               {640, 480, 160, 120}, {320, 240, 641, 481}, {1, 1, 7, 3}};
  for (const auto& c : cases) {
    Picture picture(c.fromWidth, c.fromHeight, 4);
    for (int y = 0; y < c.fromHeight; ++y) {
      for (int x = 0; x < c.fromWidth; ++x) picture.Set(x, y, {200, 100, 50});
    }
    const auto frame = Scale(picture.top(), picture.pitch(), c.fromWidth,
                             c.fromHeight, c.width, c.height);
    for (size_t i = 0; i < frame.size(); i += 3) {
      ASSERT_EQ(frame[i], 50) << c.fromWidth << "x" << c.fromHeight << " to "
                              << c.width << "x" << c.height << " at " << i;
      ASSERT_EQ(frame[i + 1], 100);
      ASSERT_EQ(frame[i + 2], 200);
    }
  }
}

// Output 0 averages source pixels 0 and 1, output 1 pixels 2 and 3, each with weight 128, so both
// neighbours lie in the same block.
TEST(BgrxScaler, HalvingKeepsTwoByTwoBlocksApart) {
  // Each 2x2 block has its own colour; halving must not blend blocks.
  const Bgrx blocks[2][2] = {{{10, 0, 0}, {0, 20, 0}},
                             {{0, 0, 30}, {40, 40, 40}}};
  Picture picture(4, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) picture.Set(x, y, blocks[y / 2][x / 2]);
  }
  const auto frame = Scale(picture.top(), picture.pitch(), 4, 4, 2, 2);
  EXPECT_EQ(frame,
            (std::vector<uint8_t>{0, 0, 10, 0, 20, 0, 30, 0, 0, 40, 40, 40}));
}

TEST(BgrxScaler, GradientScalesSmoothlyAndKeepsItsEnds) {
  Picture picture(256, 1);
  for (int x = 0; x < 256; ++x) {
    picture.Set(x, 0, {0, 0, static_cast<uint8_t>(x)});
  }
  for (int width : {64, 100, 512}) {
    const auto frame = Scale(picture.top(), picture.pitch(), 256, 1, width, 1);
    int previous = -1;
    for (int x = 0; x < width; ++x) {
      const int red = frame[static_cast<size_t>(x) * 3];
      // Red equals the source column, so the expected red is the sampled position itself: at width
      // 64, output 0 samples 1.5, which rounds to 2. The tolerance of 1 covers such rounding.
      const double expected = (x + 0.5) * 256.0 / width - 0.5;
      EXPECT_NEAR(red, std::clamp(expected, 0.0, 255.0), 1.0)
          << "width " << width << " x " << x;
      // Red must never fall from left to right, which the tolerance alone would let through.
      EXPECT_GE(red, previous);
      previous = red;
    }
  }
}

TEST(BgrxScaler, RefusesEmptySizes) {
  BgrxScaler scaler;
  EXPECT_FALSE(scaler.Configure(0, 480, 640, 480));
  EXPECT_FALSE(scaler.Configure(640, 480, 640, 0));
  // A scaler that refused a size accepts a valid one afterwards, and 1 is the smallest side
  // allowed.
  EXPECT_TRUE(scaler.Configure(1, 1, 1, 1));
}

}  // namespace
}  // namespace lensmod
