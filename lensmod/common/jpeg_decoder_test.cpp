/*
 * Runs JpegDecoder over pictures the tests paint themselves and checks the result, the size limits
 * and the colours that come out. RGB pictures go through WriteJpeg and a file back to bytes, CMYK
 * ones come from CmykJpeg in memory; the bytes then go to Check or Decode. Colours are compared as
 * means over regions away from the painted edges, since JPEG blurs those. Each test keeps one
 * decoder for its pictures, so state left over from one picture would spoil the next.
 */
#include "lensmod/common/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lensmod/testing/jpeg_writer.h"
#include "lensmod/testing/loopback_camera.h"
#include "lensmod/testing/test_clips.h"
#include "tests/support/test_folder.h"

namespace lensmod {
namespace {

using testing::MeanColour;

// Two halves that differ in red and blue, so swapped channels or a mirrored row fail the colour
// checks.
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
  // Declared before the stream, so the stream is closed before the folder is destroyed; the
  // returned bytes are read before either goes.
  oculix::testing::TestFolder folder;
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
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
  // The decoder scales by n/8 for n of 1 to 16. The first four cases need n = 8, 4, 16 and 2. From
  // 800x600, n = 3 gives 300x225 and n = 4 gives 400x300, so 320x240 is out of reach; 500x400 also
  // has another aspect ratio.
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
    // The headers alone give the same answer, without a frame.
    EXPECT_EQ(decoder.Check(jpeg.data(), jpeg.size(), c.toWidth, c.toHeight),
              c.result);
    // Comes right after Check on the same decoder, so it also fails if Check leaves the decoder
    // mid-picture.
    ASSERT_EQ(decoder.Decode(jpeg.data(), jpeg.size(), frame.data(), c.toWidth,
                             c.toHeight),
              c.result)
        << c.fromWidth << "x" << c.fromHeight << " to " << c.toWidth << "x"
        << c.toHeight;
    EXPECT_EQ(frame.back(), 7);
    if (c.result != JpegDecoder::Result::kDecoded) {
      // kOtherSize is settled before the first row is written, so the fill value is still there.
      EXPECT_EQ(frame.front(), 7);
      continue;
    }
    // The outer quarters only: at 640 wide, columns 0 to 159 and 480 to 639, far from the colour
    // change at 320.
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

TEST(JpegDecoder, CheckRefusesWhatIsNoPicture) {
  JpegDecoder decoder;
  const std::string rubbish(3000, 'x');
  EXPECT_EQ(decoder.Check(reinterpret_cast<const uint8_t*>(rubbish.data()),
                          rubbish.size(), 64, 48),
            JpegDecoder::Result::kBad);
  // Check empties the message when it starts, so this text comes from the call above.
  EXPECT_NE(std::string(decoder.LastError()), "");
  const auto jpeg = JpegOf(RedLeftBlueRight(64, 48), 64, 48);
  EXPECT_EQ(decoder.Check(jpeg.data(), jpeg.size(), 64, 48),
            JpegDecoder::Result::kDecoded);
}

TEST(JpegDecoder, RefusesDamagedDataAndCarriesOn) {
  const auto good = JpegOf(RedLeftBlueRight(64, 48), 64, 48);
  std::vector<uint8_t> frame(64 * 48 * 3);
  JpegDecoder decoder;
  const std::vector<uint8_t> garbage(500, 0x42);
  EXPECT_EQ(
      decoder.Decode(garbage.data(), garbage.size(), frame.data(), 64, 48),
      JpegDecoder::Result::kBad);
  // The message quotes the first two bytes, which shows that libjpeg's own reason gets through.
  EXPECT_STREQ(decoder.LastError(), "Not a JPEG file: starts with 0x42 0x42");
  const std::string deep =
      testing::WithPrecision(std::string(good.begin(), good.end()), 12);
  EXPECT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(deep.data()),
                           deep.size(), frame.data(), 64, 48),
            JpegDecoder::Result::kBad);
  EXPECT_STREQ(decoder.LastError(), "Unsupported JPEG data precision 12");
  // Cut off inside the headers: the start marker (2 bytes) and a three-component frame header (19)
  // alone take 21.
  EXPECT_EQ(decoder.Decode(good.data(), 20, frame.data(), 64, 48),
            JpegDecoder::Result::kBad);
  // Empty input fails in jpeg_mem_src, which Start calls after setjmp, so this too ends as kBad.
  EXPECT_EQ(decoder.Decode(nullptr, 0, frame.data(), 64, 48),
            JpegDecoder::Result::kBad);
  // The same decoder must still work after four failures in a row.
  ASSERT_EQ(decoder.Decode(good.data(), good.size(), frame.data(), 64, 48),
            JpegDecoder::Result::kDecoded);
  EXPECT_GT(MeanColour(frame, 64, 0, 0, 16, 48).r, 200);
}

// Four bands of known colours, in ink (0 is none) and in RGB.
struct Band {
  uint8_t c, m, y, k;
  uint8_t r, g, b;
};
// RGB is (255 - ink) * (255 - k) / 255, rounded. For the blue: 55 * 200 / 255 = 43, 155 * 200 /
// 255 = 122 and 255 * 200 / 255 = 200.
constexpr Band kBands[] = {
    {0, 255, 255, 0, 255, 0, 0},      // red
    {255, 0, 255, 0, 0, 255, 0},      // green
    {200, 100, 0, 55, 43, 122, 200},  // a blue with some black
    {0, 0, 0, 191, 64, 64, 64},       // dark grey
};

// 16 pixels a band, across; values stored as `kind` stores them.
std::vector<uint8_t> BandsInCmyk(int height, CmykKind kind) {
  const int width = 16 * 4;
  std::vector<uint8_t> cmyk(size_t(width) * height * 4);
  // XOR with 255 is 255 - v, so an ink of 200 is stored as 55. YCCK input is inverted like Adobe
  // CMYK.
  const uint8_t flip = kind == CmykKind::kPlain ? 0 : 255;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Band& band = kBands[x / 16];
      uint8_t* p = &cmyk[(size_t(y) * width + x) * 4];
      p[0] = band.c ^ flip;
      p[1] = band.m ^ flip;
      p[2] = band.y ^ flip;
      p[3] = band.k ^ flip;
    }
  }
  return cmyk;
}

TEST(JpegDecoder, DecodesCmykAndYcckPicturesToTheirColours) {
  const struct {
    const char* name;
    CmykKind kind;
  } kinds[] = {{"plain CMYK", CmykKind::kPlain},
               {"Adobe CMYK", CmykKind::kAdobe},
               {"YCCK", CmykKind::kYcck}};
  JpegDecoder decoder;
  for (const auto& kind : kinds) {
    // Straight, and through libjpeg's scaling to half the size.
    for (int scale : {1, 2}) {
      SCOPED_TRACE(std::string(kind.name) + " at 1/" + std::to_string(scale));
      // The temporary vector lives until the full expression ends, so its data stays valid during
      // the call.
      const std::string jpeg =
          CmykJpeg(BandsInCmyk(48, kind.kind).data(), 64, 48, kind.kind);
      ASSERT_FALSE(jpeg.empty());
      const int width = 64 / scale, height = 48 / scale;
      std::vector<uint8_t> frame(size_t(width) * height * 3 + 1, 7);
      ASSERT_EQ(decoder.Decode(reinterpret_cast<const uint8_t*>(jpeg.data()),
                               jpeg.size(), frame.data(), width, height),
                JpegDecoder::Result::kDecoded)
          << decoder.LastError();
      EXPECT_EQ(frame.back(), 7) << "written past the frame";
      // At half size a band is 8 columns wide, and band 1 is averaged over columns 10 to 13.
      const int band = 16 / scale;
      for (int i = 0; i < 4; ++i) {
        // The middle of the band, away from the blur at its edges.
        const auto mean = MeanColour(frame, width, i * band + band / 4, 0,
                                     (i + 1) * band - band / 4, height);
        EXPECT_NEAR(mean.r, kBands[i].r, 4) << "band " << i;
        EXPECT_NEAR(mean.g, kBands[i].g, 4) << "band " << i;
        EXPECT_NEAR(mean.b, kBands[i].b, 4) << "band " << i;
      }
    }
  }
}

TEST(WriteJpeg, FailsCleanlyWhereItCannotWrite) {
  const auto rgb = RedLeftBlueRight(8, 8);
  // JpegOf relies on this false to report a picture that was not written.
  EXPECT_FALSE(WriteJpeg("/nonexistent-folder/x.jpg", rgb.data(), 8, 8));
}

}  // namespace
}  // namespace lensmod
