#include "jpeg/jpeg_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix::jpeg {
namespace {

// A smooth picture, so that JPEG's loss stays small and measurable.
std::vector<uint8_t> Gradient(uint32_t width, uint32_t height) {
  std::vector<uint8_t> rgb(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* pixel = &rgb[(size_t{y} * width + x) * 3];
      pixel[0] = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      pixel[1] = static_cast<uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      pixel[2] = 90;
    }
  }
  return rgb;
}

TEST(JpegEncoderTest, FileAndMemoryDecodeToThePictureAtEachQuality) {
  testing::TestFolder folder;
  const std::vector<uint8_t> rgb = Gradient(48, 32);
  const RgbPicture picture{rgb.data(), 48, 32};
  for (int quality : {kLibraryDefault, 50, 95}) {
    SCOPED_TRACE(quality);
    std::string error;
    std::vector<uint8_t> memory;
    ASSERT_TRUE(EncodeToMemory(picture, quality, memory, error)) << error;
    std::FILE* file = std::fopen("picture.jpg", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(EncodeToFile(picture, quality, file, error)) << error;
    std::fclose(file);
    // One encoder: the same bytes whichever the destination.
    EXPECT_EQ(folder.Read("picture.jpg"),
              std::string(memory.begin(), memory.end()));

    const testing::Picture decoded = testing::DecodeJpeg("picture.jpg");
    ASSERT_EQ(decoded.width, 48u);
    ASSERT_EQ(decoded.height, 32u);
    for (size_t i = 0; i < rgb.size(); ++i) {
      ASSERT_NEAR(decoded.pixels[i], rgb[i], 16) << "byte " << i;
    }
  }
}

// Into the caller's buffer: the picture when it fits, a refusal and the
// buffer's end untouched when it does not.
TEST(JpegEncoderTest, BufferHoldsThePictureOrRefusesIt) {
  testing::TestFolder folder;
  const std::vector<uint8_t> rgb = Gradient(48, 32);
  const RgbPicture picture{rgb.data(), 48, 32};
  std::vector<uint8_t> buffer(64 * 1024, 0xA5);
  size_t size = 0;
  std::string error;
  ASSERT_TRUE(
      EncodeToBuffer(picture, 70, buffer.data(), buffer.size(), size, error))
      << error;
  ASSERT_GT(size, 100u);
  folder.Write("buffer.jpg",
               std::string(buffer.begin(), buffer.begin() + size));
  const testing::Picture decoded = testing::DecodeJpeg("buffer.jpg");
  ASSERT_EQ(decoded.width, 48u);
  for (size_t i = 0; i < rgb.size(); ++i) {
    ASSERT_NEAR(decoded.pixels[i], rgb[i], 20) << "byte " << i;
  }

  std::vector<uint8_t> small(size / 2 + 16, 0xA5);
  EXPECT_FALSE(
      EncodeToBuffer(picture, 70, small.data(), size / 2, size, error));
  EXPECT_FALSE(error.empty());
  for (size_t i = small.size() - 16; i < small.size(); ++i) {
    EXPECT_EQ(small[i], 0xA5) << "written past the buffer at " << i;
  }
}

TEST(JpegEncoderTest, AnEmptyPictureIsRefusedWithTheLibrarysWords) {
  const uint8_t pixel[3] = {};
  std::string error;
  std::vector<uint8_t> memory;
  EXPECT_FALSE(EncodeToMemory({pixel, 0, 0}, kLibraryDefault, memory, error));
  EXPECT_EQ(error, "Empty JPEG image (DNL not supported)");
  EXPECT_TRUE(memory.empty());
}

}  // namespace
}  // namespace oculix::jpeg
