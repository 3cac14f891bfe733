#include "motiscope/watch_mask.h"

#include <gtest/gtest.h>
#include <unistd.h>

#if defined(MOTISCOPE_HAS_PNG)
#include <png.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oculix::motiscope {
namespace {

namespace fs = std::filesystem;

// A fresh folder, made the working directory while the test runs.
class MaskFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/motiscope-mask-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    folder_ = name;
    previous_ = fs::current_path();
    fs::current_path(folder_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  fs::path folder_, previous_;
};

// A 4x2 binary PGM: black left half.
const std::string kHalfBlack = std::string("P5\n# painted\n4 2\n255\n") +
                               std::string("\0\0\xff\xff\0\0\xff\xff", 8);

TEST_F(MaskFolder, ReadsBinaryAndPlainPgm) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<uint8_t> grey;
  };
  const Case cases[] = {
      {"binary", kHalfBlack, {0, 0, 255, 255, 0, 0, 255, 255}},
      {"plain, depth 1", "P2 2 2 1\n0 1\n1 0\n", {0, 255, 255, 0}},
      {"binary, 16 bits",
       std::string("P5 2 1 65535\n") + std::string("\0\0\xff\xff", 4),
       {0, 255}},
  };
  for (const Case& c : cases) {
    Write("mask.pgm", c.bytes);
    MaskPicture picture;
    std::string error;
    ASSERT_TRUE(ReadMaskPicture("mask.pgm", picture, error))
        << c.what << ": " << error;
    EXPECT_EQ(picture.grey, c.grey) << c.what;
  }
}

TEST_F(MaskFolder, RefusesBrokenPictures) {
  const char* cases[] = {"",
                         "P6 2 2 255\n",
                         "P5 2 2 255\n\x01\x02",
                         "P5 0 2 255\n",
                         "P5 99999999 2 255\n",
                         "\x89PNG\r\n\x1a\n not really"};
  for (const char* bytes : cases) {
    Write("mask.pgm", bytes);
    MaskPicture picture;
    std::string error;
    EXPECT_FALSE(ReadMaskPicture("mask.pgm", picture, error)) << bytes;
    EXPECT_FALSE(error.empty()) << bytes;
    EXPECT_TRUE(picture.empty()) << bytes;
  }
}

#if defined(MOTISCOPE_HAS_PNG)
TEST_F(MaskFolder, ReadsPng) {
  // A 2x1 grey PNG, black then white, written by libpng's own simple API.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 1;
  image.format = PNG_FORMAT_GRAY;
  const uint8_t pixels[2] = {0, 255};
  ASSERT_TRUE(
      png_image_write_to_file(&image, "mask.png", 0, pixels, 0, nullptr));
  const MaskPicture picture = LoadWatchMask();
  EXPECT_EQ(picture.grey, (std::vector<uint8_t>{0, 255}));
}
#endif

TEST_F(MaskFolder, MissingMaskIsSilentAndBrokenOneIsSaidOnce) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadWatchMask().empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  Write("mask.pgm", "P5 2 2 255\n\x01");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadWatchMask().empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Motiscope: mask.pgm cannot be read (it ends before its last "
            "pixel); the whole view is watched. Save it again as a black and "
            "white picture, or remove it\n");
}

TEST(WatchMask, ScalesToTheFrame) {
  MaskPicture half;
  half.width = 4;
  half.height = 2;
  half.grey = {0, 0, 255, 255, 0, 0, 255, 200};
  // Twice as large, and half as large: the left half stays black.
  EXPECT_EQ(ScaleMask(half, 8, 1),
            (std::vector<uint8_t>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(ScaleMask(half, 2, 1), (std::vector<uint8_t>{0, 1}));
  EXPECT_TRUE(ScaleMask(MaskPicture{}, 8, 8).empty());
}

}  // namespace
}  // namespace oculix::motiscope
