#include "lensmod/common/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "lensmod/testing/jpeg_writer.h"
#include "lensmod/testing/test_clips.h"
#include "tests/support/test_folder.h"

namespace lensmod {
namespace {

using testing::MeanColour;

std::vector<uint8_t> RedLeftBlueRight(int width, int height) {
  std::vector<uint8_t> rgb(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
      p[0] = x < width / 2 ? 230 : 20;
      p[1] = 20;
      p[2] = x < width / 2 ? 20 : 230;
    }
  }
  return rgb;
}

std::vector<uint8_t> JpegOf(const std::vector<uint8_t>& rgb, int width,
                            int height) {
  oculix::testing::TestFolder folder;
  EXPECT_TRUE(WriteJpeg("picture.jpg", rgb.data(), width, height));
  std::ifstream file("picture.jpg", std::ios::binary);
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

struct SizeCase {
  int fromWidth, fromHeight, toWidth, toHeight;
  JpegDecoder::Result result;
};

TEST(JpegDecoder, DecodesStraightIntoFramesItsScalingReaches) {
  const SizeCase cases[] = {
      {640, 480, 640, 480, JpegDecoder::Result::kDecoded},
      {1280, 960, 640, 480, JpegDecoder::Result::kDecoded},
      {320, 240, 640, 480, JpegDecoder::Result::kDecoded},
      {640, 480, 160, 120, JpegDecoder::Result::kDecoded},
      {800, 600, 320, 240, JpegDecoder::Result::kOtherSize},
      {640, 480, 500, 400, JpegDecoder::Result::kOtherSize},
  };
  JpegDecoder decoder;
  for (const auto& c : cases) {
    const auto jpeg = JpegOf(RedLeftBlueRight(c.fromWidth, c.fromHeight),
                             c.fromWidth, c.fromHeight);
    // One byte past the frame must stay untouched.
    std::vector<uint8_t> frame(size_t(c.toWidth) * c.toHeight * 3 + 1, 7);
    ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), frame.data(), c.toWidth,
                             c.toHeight),
              c.result)
        << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x"
        << c.toHeight;
    EXPECT_EQ(frame.back(), 7);
    if (c.result != JpegDecoder::Result::kDecoded) {
      EXPECT_EQ(frame.front(), 7);
      continue;
    }
    const auto left =
        MeanColour(frame, c.toWidth, 0, 0, c.toWidth / 4, c.toHeight);
    const auto right = MeanColour(frame, c.toWidth, c.toWidth * 3 / 4, 0,
                                  c.toWidth, c.toHeight);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 50);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 50);
  }
}

TEST(JpegDecoder, RefusesDamagedDataAndCarriesOn) {
  const auto good = JpegOf(RedLeftBlueRight(64, 48), 64, 48);
  std::vector<uint8_t> frame(64 * 48 * 3);
  JpegDecoder decoder;
  const std::vector<uint8_t> garbage(500, 0x42);
  EXPECT_EQ(
      decoder.Decode(garbage.data(), garbage.size(), frame.data(), 64, 48),
      JpegDecoder::Result::kBad);
  EXPECT_EQ(decoder.Decode(good.data(), 20, frame.data(), 64, 48),
            JpegDecoder::Result::kBad);
  EXPECT_EQ(decoder.Decode(nullptr, 0, frame.data(), 64, 48),
            JpegDecoder::Result::kBad);
  ASSERT_EQ(decoder.Decode(good.data(), good.size(), frame.data(), 64, 48),
            JpegDecoder::Result::kDecoded);
  EXPECT_GT(MeanColour(frame, 64, 0, 0, 16, 48).r, 200);
}

TEST(WriteJpeg, FailsCleanlyWhereItCannotWrite) {
  const auto rgb = RedLeftBlueRight(8, 8);
  EXPECT_FALSE(WriteJpeg("/nonexistent-folder/x.jpg", rgb.data(), 8, 8));
}

}  // namespace
}  // namespace lensmod
