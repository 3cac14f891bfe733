/*
 * Checks the YUV conversions in two independent steps. The first test pins the colour arithmetic
 * to known values, through the YUY2 path alone. The second takes that arithmetic as given and
 * checks addressing: Layouts writes one synthetic picture in every layout, and each conversion
 * must reproduce the pixels computed one by one.
 */
#include "lensmod/mediafoundation/yuv_to_bgrx.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lensmod {
namespace {

struct Yuv {
  uint8_t y, u, v;
};

// The colour that one YUV sample gives, through the YUY2 path.
std::vector<int> Colour(Yuv sample) {
  // One pair of two equal pixels, the smallest whole unit of YUY2; only the first pixel's result
  // is returned.
  const uint8_t pair[4] = {sample.y, sample.u, sample.y, sample.v};
  uint8_t out[8];
  Yuy2ToBgrx(pair, 4, 2, 1, out);
  EXPECT_EQ(out[3], 255);
  return {out[2], out[1], out[0]};  // R, G, B
}

// A deviation of 2 per channel is allowed because the integer factors are rounded: green comes out
// with a blue of 1.
TEST(YuvToBgrx, KnownColoursOfVideoRange) {
  const struct {
    const char* name;
    Yuv sample;
    int r, g, b;
  } cases[] = {
      {"black", {16, 128, 128}, 0, 0, 0},
      {"white", {235, 128, 128}, 255, 255, 255},
      {"grey", {126, 128, 128}, 128, 128, 128},
      {"below black", {0, 128, 128}, 0, 0, 0},
      {"above white", {255, 128, 128}, 255, 255, 255},
      {"red", {81, 90, 240}, 255, 0, 0},
      {"green", {145, 54, 34}, 0, 255, 0},
      {"blue", {41, 240, 110}, 0, 0, 255},
  };
  for (const auto& c : cases) {
    const auto rgb = Colour(c.sample);
    EXPECT_LE(std::abs(rgb[0] - c.r), 2) << c.name << " red " << rgb[0];
    EXPECT_LE(std::abs(rgb[1] - c.g), 2) << c.name << " green " << rgb[1];
    EXPECT_LE(std::abs(rgb[2] - c.b), 2) << c.name << " blue " << rgb[2];
  }
}

// A width x height picture whose luma rises per pixel and whose chroma
// differs per 2x2 block, laid out in each format; every layout must give
// the same pixels, each with its own luma and its block's chroma.
class Layouts {
 public:
  Layouts(int width, int height) : width_(width), height_(height) {}
  // Every pixel has its own luma, so a wrong row or column shows. The largest case, 6x4, ends at
  // 40 + 9 * 23 = 247, still without wrapping.
  uint8_t Y(int x, int y) const {
    return static_cast<uint8_t>(40 + 9 * (y * width_ + x));
  }
  // Halving both coordinates gives the four pixels of a block one value, as 4:2:0 chroma requires.
  uint8_t U(int x, int y) const {
    return static_cast<uint8_t>(60 + 50 * (x / 2) + 7 * (y / 2));
  }
  uint8_t V(int x, int y) const {
    return static_cast<uint8_t>(200 - 30 * (x / 2) - 11 * (y / 2));
  }

  // Converts each pixel as a 1x1 picture of its own, so neither pitch, plane position nor chroma
  // sharing can affect the expected values.
  std::vector<uint8_t> Expected() const {
    std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const uint8_t pair[4] = {Y(x, y), U(x, y), Y(x, y), V(x, y)};
        Yuy2ToBgrx(pair, 4, 1, 1,
                   &out[(static_cast<size_t>(y) * width_ + x) * 4]);
      }
    }
    return out;
  }
  // YUY2 carries chroma in every row, so both rows of a block get the same values. Padding stays
  // zero, which would show as a wrong colour if it were read.
  std::vector<uint8_t> Yuy2(int pitch) const {
    std::vector<uint8_t> in(static_cast<size_t>(pitch) * height_, 0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        uint8_t* pair = &in[static_cast<size_t>(y) * pitch + (x / 2) * 4];
        pair[(x % 2) * 2] = Y(x, y);
        pair[1] = U(x, y);
        pair[3] = V(x, y);
      }
    }
    return in;
  }
  // Chroma starts after planeHeight rows, not after the picture's own: with pitch 8 and 4 plane
  // rows for a 3x3 picture, at byte 32 of 48.
  std::vector<uint8_t> Nv12(int pitch, int planeHeight) const {
    std::vector<uint8_t> in(static_cast<size_t>(pitch) * planeHeight * 3 / 2,
                            0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        in[static_cast<size_t>(y) * pitch + x] = Y(x, y);
        uint8_t* uv =
            &in[static_cast<size_t>(planeHeight + y / 2) * pitch + (x / 2) * 2];
        uv[0] = U(x, y);
        uv[1] = V(x, y);
      }
    }
    return in;
  }
  // The same 3x3 case puts the first chroma plane at byte 32 and the second at 40, two rows of 4
  // bytes later.
  std::vector<uint8_t> I420(int pitch, int planeHeight, bool vFirst) const {
    const size_t half = static_cast<size_t>(pitch) / 2;
    const size_t chromaRows = static_cast<size_t>(planeHeight + 1) / 2;
    std::vector<uint8_t> in(
        static_cast<size_t>(pitch) * planeHeight + 2 * half * chromaRows, 0);
    uint8_t* first = &in[static_cast<size_t>(pitch) * planeHeight];
    uint8_t* second = first + half * chromaRows;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        in[static_cast<size_t>(y) * pitch + x] = Y(x, y);
        const size_t at = static_cast<size_t>(y / 2) * half + x / 2;
        (vFirst ? second : first)[at] = U(x, y);
        (vFirst ? first : second)[at] = V(x, y);
      }
    }
    return in;
  }

 private:
  int width_;
  int height_;
};

// The cases cover what the index arithmetic could get wrong: row padding, odd widths and heights,
// and a luma plane taller than the picture.
TEST(YuvToBgrx, EveryLayoutGivesThePixelsOfItsSamples) {
  const struct {
    int width, height, pitch, planeHeight;
  } cases[] = {
      {4, 2, 4, 2},   // tight
      {6, 4, 16, 4},  // padded rows
      {3, 3, 8, 4},   // odd size, plane padded to more rows
      {5, 1, 6, 2},   // one row
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pitch "
                                    << c.pitch << " plane " << c.planeHeight);
    const Layouts layouts(c.width, c.height);
    const auto expected = layouts.Expected();
    std::vector<uint8_t> out(expected.size(), 0);

    // YUY2 takes two bytes a pixel where a luma plane takes one. For width 5 the doubled pitch of
    // 12 is exactly three pairs.
    const int packedPitch = c.pitch * 2;
    Yuy2ToBgrx(layouts.Yuy2(packedPitch).data(), packedPitch, c.width, c.height,
               out.data());
    EXPECT_EQ(out, expected) << "YUY2";

    // Cleared between conversions, so that pixels left by the previous one cannot pass for this
    // one's.
    std::fill(out.begin(), out.end(), 0);
    Nv12ToBgrx(layouts.Nv12(c.pitch, c.planeHeight).data(), c.pitch, c.width,
               c.height, c.planeHeight, out.data());
    EXPECT_EQ(out, expected) << "NV12";

    // Both plane orders must give the same picture; swapped planes would exchange U and V and
    // fail.
    for (bool vFirst : {false, true}) {
      std::fill(out.begin(), out.end(), 0);
      I420ToBgrx(layouts.I420(c.pitch, c.planeHeight, vFirst).data(), c.pitch,
                 c.width, c.height, c.planeHeight, vFirst, out.data());
      EXPECT_EQ(out, expected) << (vFirst ? "YV12" : "I420");
    }
  }
}

}  // namespace
}  // namespace lensmod
