#include "motiscope/watch_mask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(MOTISCOPE_HAS_PNG)
#include <png.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "motiscope/testing/allocation_watch.h"

namespace oculix::motiscope {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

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
  // A binary PGM of `width` x `height`, white but for its first `black`
  // pixels.
  static std::string Pgm(int width, int height, size_t black) {
    std::string bytes =
        "P5 " + std::to_string(width) + " " + std::to_string(height) + " 255\n";
    const size_t pixels = static_cast<size_t>(width) * height;
    bytes += std::string(std::min(black, pixels), '\0');
    bytes += std::string(pixels - std::min(black, pixels), '\xff');
    return bytes;
  }

  fs::path folder_, previous_;
};

// A 4x2 binary PGM: black left half.
const std::string kHalfBlack = std::string("P5\n# painted\n4 2\n255\n") +
                               std::string("\0\0\xff\xff\0\0\xff\xff", 8);

// Each picture is scaled to the frame as it is read: the same nearest
// pixels as ScaleMask of the whole picture.
TEST_F(MaskFolder, ReadsPgmScaledToTheFrame) {
  struct Case {
    const char* what;
    std::string bytes;
    int width, height;
    std::vector<uint8_t> grey;
  };
  const Case cases[] = {
      {"binary, as large", kHalfBlack, 4, 2, {0, 0, 255, 255, 0, 0, 255, 255}},
      {"binary, half as large", kHalfBlack, 2, 1, {0, 255}},
      {"binary, twice as wide",
       kHalfBlack,
       8,
       1,
       {0, 0, 0, 0, 255, 255, 255, 255}},
      {"plain, depth 1", "P2 2 2 1\n0 1\n1 0\n", 2, 2, {0, 255, 255, 0}},
      {"plain, a comment after a number",
       "P2 2 1 1#depth\n0 1\n",
       2,
       1,
       {0, 255}},
      {"binary, 16 bits",
       std::string("P5 2 1 65535\n") + std::string("\0\0\xff\xff", 4),
       2,
       1,
       {0, 255}},
  };
  for (const Case& c : cases) {
    Write("mask.pgm", c.bytes);
    MaskPicture picture;
    std::string error;
    ASSERT_TRUE(ReadMaskPicture("mask.pgm", c.width, c.height, picture, error))
        << c.what << ": " << error;
    EXPECT_EQ(picture.width, c.width) << c.what;
    EXPECT_EQ(picture.height, c.height) << c.what;
    EXPECT_EQ(picture.grey, c.grey) << c.what;
  }
}

// The reason names the format the file's name and content make it:
// random bytes in mask.png are no PNG, whatever else they are not.
TEST_F(MaskFolder, RefusesBrokenPicturesWithTheirReason) {
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  noise[0] = 'x';  // neither "P5" nor the PNG signature
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
    {"mask.pgm", "", "not a PGM picture"},
    {"mask.png", "", "not a PNG picture"},
    {"mask.png", noise, "not a PNG picture"},
    {"mask.pgm", noise, "not a PGM picture"},
    {"mask.pgm", "P6 2 2 255\n", "not a PGM picture"},
    {"mask.pgm", "P5 2 2 255\n\x01\x02", "ends before its last pixel"},
    {"mask.pgm", "P2 2 2 255\n1 2 3", "ends before its last pixel"},
    {"mask.pgm", "P5 0 2 255\n", "its PGM header is broken"},
    {"mask.pgm", "P5 99999999 2 255\n", "its PGM header is broken"},
    {"mask.pgm", "P5 16385 2 255\n", "its PGM header is broken"},
#if defined(MOTISCOPE_HAS_PNG)
    {"mask.png", "\x89PNG\r\n\x1a\n not really", ""},
#endif
  };
  for (const Case& c : cases) {
    Write(c.name, c.bytes);
    MaskPicture picture;
    std::string error;
    EXPECT_FALSE(ReadMaskPicture(c.name, 64, 48, picture, error))
        << c.name << ": " << c.bytes.substr(0, 20);
    EXPECT_THAT(error, HasSubstr(c.reason))
        << c.name << ": " << c.bytes.substr(0, 20);
    EXPECT_TRUE(picture.empty()) << c.name;
    fs::remove(c.name);
  }
}

// A file larger than any mask is refused by its size, unread (a sparse
// file: its bytes are never there to read).
TEST_F(MaskFolder, RefusesAFileOverTheSizeLimitUnread) {
  Write("mask.pgm", "P5 8192 8192 255\n");
  fs::resize_file("mask.pgm", kMaxMaskFileBytes + 1);
  MaskPicture picture;
  std::string error;
  testing::StartAllocationWatch();
  EXPECT_FALSE(ReadMaskPicture("mask.pgm", 640, 480, picture, error));
  EXPECT_LT(testing::StopAllocationWatch(), size_t{64 * 1024});
  EXPECT_THAT(error, HasSubstr("more than the 64 MB a mask may have"));
}

// Memory follows the frame, not the file: a header that announces the
// largest picture, and a large picture itself, take a row of the file and
// the frame's pixels at most.
TEST_F(MaskFolder, MemoryIsBoundedByTheFrameWhateverTheFile) {
  constexpr size_t kBound = 640 * 480 + 64 * 1024;
  Write("mask.pgm", "P5 16384 16384 255\n\xff\xff");
  MaskPicture picture;
  std::string error;
  testing::StartAllocationWatch();
  EXPECT_FALSE(ReadMaskPicture("mask.pgm", 640, 480, picture, error));
  EXPECT_LT(testing::StopAllocationWatch(), kBound);
  EXPECT_THAT(error, HasSubstr("ends before its last pixel"));

  // 6000x5000, black but for its right fifth: 30 MB of pixels.
  Write("mask.pgm", "");
  {
    std::ofstream file("mask.pgm", std::ios::binary);
    file << "P5 6000 5000 255\n";
    const std::string row = std::string(4800, '\0') + std::string(1200, '\xff');
    for (int y = 0; y < 5000; ++y) file << row;
  }
  testing::StartAllocationWatch();
  ASSERT_TRUE(ReadMaskPicture("mask.pgm", 640, 480, picture, error)) << error;
  EXPECT_LT(testing::StopAllocationWatch(), kBound);
  EXPECT_NEAR(WatchedShare(picture), 0.2, 0.01);
}

#if defined(MOTISCOPE_HAS_PNG)
// Writes a `width` x `height` grey PNG, row by row, white right of
// `blackColumns`.
void WritePng(const char* path, uint32_t width, uint32_t height,
              uint32_t blackColumns, bool interlaced = false) {
  std::FILE* file = std::fopen(path, "wb");
  ASSERT_NE(file, nullptr);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(width, 255);
  std::fill(row.begin(), row.begin() + blackColumns, 0);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST_F(MaskFolder, ReadsPngScaledToTheFrame) {
  for (const bool interlaced : {false, true}) {
    WritePng("mask.png", 8, 2, 4, interlaced);
    MaskPicture picture;
    std::string error;
    ASSERT_TRUE(ReadMaskPicture("mask.png", 4, 1, picture, error)) << error;
    EXPECT_EQ(picture.grey, (std::vector<uint8_t>{0, 0, 255, 255}))
        << "interlaced: " << interlaced;
  }
}

// A PNG as wide as a mask may be, read as the 640x480 frame.
TEST_F(MaskFolder, ALargePngTakesTheFramesMemory) {
  WritePng("mask.png", 16384, 4096, 16384 / 2);
  MaskPicture picture;
  std::string error;
  testing::StartAllocationWatch();
  ASSERT_TRUE(ReadMaskPicture("mask.png", 640, 480, picture, error)) << error;
  EXPECT_LT(testing::StopAllocationWatch(), size_t{640 * 480 + 64 * 1024});
  EXPECT_NEAR(WatchedShare(picture), 0.5, 0.01);
}
#endif

// A mask that leaves almost nothing watched would arm an alarm that never
// sees anyone: under 1 % it is refused, under 10 % warned about.
TEST_F(MaskFolder, AMaskThatHidesTheViewIsRefusedOrWarnedAbout) {
  struct Case {
    size_t black;  // of 100x100 pixels
    bool refused;
    const char* said;
  };
  const Case cases[] = {
      {10000, true, ""},
      {9950, true, ""},
      {9500, false,
       "Motiscope: mask.pgm leaves only 5.0% of the view watched; movement "
       "in its dark part is never seen (paint the part to watch white)\n"},
      {5000, false, ""},
  };
  for (const Case& c : cases) {
    Write("mask.pgm", Pgm(100, 100, c.black));
    std::string refusal;
    ::testing::internal::CaptureStderr();
    const MaskPicture mask = LoadWatchMask(100, 100, refusal);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.black;
    EXPECT_EQ(!refusal.empty(), c.refused) << c.black;
    EXPECT_EQ(mask.empty(), c.refused) << c.black;
    if (c.refused) {
      EXPECT_THAT(refusal, HasSubstr("mask.pgm leaves")) << c.black;
      EXPECT_THAT(refusal, HasSubstr("of the view watched")) << c.black;
    }
  }
}

TEST_F(MaskFolder, MissingMaskIsSilentAndBrokenOneIsSaidOnce) {
  std::string refusal;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadWatchMask(64, 48, refusal).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  Write("mask.pgm", "P5 2 2 255\n\x01");
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(LoadWatchMask(64, 48, refusal).empty());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Motiscope: mask.pgm cannot be read (it ends before its last "
            "pixel); the whole view is watched. Save it again as a black and "
            "white picture, or remove it\n");
  EXPECT_TRUE(refusal.empty());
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
