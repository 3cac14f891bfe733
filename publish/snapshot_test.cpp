#include "publish/snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "publish/testing/read_only_folder.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using testing::ReadOnlyFolder;
using testing::TestFolder;

constexpr const char* kFolder = "Porthaven/public_html";
constexpr const char* kCapture = "Porthaven/public_html/cap.jpg";

using testing::DecodeJpeg;
using testing::Picture;

std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A smooth picture, so that JPEG's loss stays small and measurable.
std::vector<unsigned char> Gradient(uint32_t width, uint32_t height) {
  std::vector<unsigned char> frame(size_t{width} * height * 3);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      unsigned char* pixel = &frame[(size_t{y} * width + x) * 3];
      pixel[0] =
          static_cast<unsigned char>(x * 255 / (width > 1 ? width - 1 : 1));
      pixel[1] =
          static_cast<unsigned char>(y * 255 / (height > 1 ? height - 1 : 1));
      pixel[2] = 100;
    }
  }
  return frame;
}

class SnapshotTest : public ::testing::Test {
 protected:
  // The size of the next NewJpegImage.
  void UseSize(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
  }
  void NewImage() { NewJpegImage(image_, width_, height_); }
  Status Refresh() { return RefreshSnapshot(image_, frame_); }

  // Writes one good snapshot; returns its bytes.
  std::string WriteGoodSnapshot() {
    std::filesystem::create_directories(kFolder);
    std::vector<unsigned char> frame = Gradient(640, 480);
    ConsoleCapture quiet;
    NewImage();
    PassImage(image_, frame.data());
    WriteJpegFile(image_, kCapture);
    quiet.Finish();
    return ReadAll(kCapture);
  }

  TestFolder folder_;
  SnapshotImage image_;
  const unsigned char* frame_ = nullptr;  // what a refresh copies
  uint32_t width_ = 640;
  uint32_t height_ = 480;
};

TEST_F(SnapshotTest, NewImageHoldsTheTestPattern) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case c : {Case{640, 480}, Case{320, 240}, Case{1, 1000}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    UseSize(c.width, c.height);
    ConsoleCapture console;
    NewImage();
    EXPECT_EQ(console.Finish(), "New Jpeg Image ok\n");
    const uint32_t used = c.width * c.height * 3;
    ASSERT_EQ(image_.byteCount, used);
    const unsigned char* pixels = image_.pixels.get();
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[254], 254);
    EXPECT_EQ(pixels[255], 0);
    EXPECT_EQ(pixels[256], 1);
    EXPECT_EQ(pixels[used - 1], (used - 1) % 255);
    // The buffer has a spare row and column; under AddressSanitizer a
    // smaller allocation fails here.
    const size_t room = size_t{c.width + 1} * (c.height + 1) * 3;
    image_.pixels[room - 1] = 7;
    EXPECT_EQ(image_.pixels[room - 1], 7);
  }
}

TEST_F(SnapshotTest, NothingToWriteWithoutABuffer) {
  std::filesystem::create_directories(kFolder);
  auto write = [this] {
    ConsoleCapture console;
    EXPECT_EQ(WriteJpegFile(image_, kCapture), -1);
    EXPECT_EQ(console.Finish(), "No Data to Write as jpg!\n");
    EXPECT_FALSE(std::filesystem::exists(kCapture));
  };
  {
    SCOPED_TRACE("before NewJpegImage");
    write();
  }
  ConsoleCapture quiet;
  NewImage();
  FreeJpegImage(image_);
  quiet.Finish();
  EXPECT_EQ(image_.byteCount, 0u);
  {
    SCOPED_TRACE("after FreeJpegImage");
    write();
  }
}

TEST_F(SnapshotTest, WrittenFileDecodesToTheFrame) {
  struct Case {
    uint32_t width, height;
  };
  std::filesystem::create_directories(kFolder);
  for (const Case c : {Case{640, 480}, Case{33, 17}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    UseSize(c.width, c.height);
    const std::vector<unsigned char> frame = Gradient(c.width, c.height);
    ConsoleCapture console;
    NewImage();
    PassImage(image_, frame.data());
    EXPECT_EQ(WriteJpegFile(image_, kCapture), 1);
    console.Finish();

    const Picture picture = DecodeJpeg(kCapture);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    ASSERT_EQ(picture.components, 3);
    // Quality 75 on a smooth picture: every byte of the top rows within a
    // small distance of the source.
    const size_t rows = std::min<uint32_t>(c.height, 8);
    for (size_t i = 0; i < rows * c.width * 3; ++i) {
      ASSERT_NEAR(picture.pixels[i], frame[i], 12) << "byte " << i;
    }
    EXPECT_FALSE(std::filesystem::exists(std::string(kCapture) + ".tmp"));
  }
}

TEST_F(SnapshotTest, RefreshPrintsItsLines) {
  std::filesystem::create_directories(kFolder);
  std::vector<unsigned char> frame = Gradient(640, 480);
  frame_ = frame.data();
  NewImage();
  ConsoleCapture console;
  Refresh();
  EXPECT_EQ(console.Finish(),
            "Snap ok\n"
            "Pass Image JPEG Size (640,480) ok\n"
            "Pass from Lensmod.so\n"
            "Writing JPEG File ok\n"
            "JPEG write ok\n");
  EXPECT_EQ(DecodeJpeg(kCapture).width, 640u);
}

TEST_F(SnapshotTest, MissingFolderIsReportedAndNothingCreated) {
  std::vector<unsigned char> frame = Gradient(640, 480);
  frame_ = frame.data();
  NewImage();
  for (int refresh = 0; refresh < 2; ++refresh) {
    ConsoleCapture console;
    const Status written = Refresh();
    EXPECT_EQ(written.reason(),
              "cannot create Porthaven/public_html/cap.jpg.tmp: No such file "
              "or directory");
    EXPECT_EQ(console.Finish(),
              "Snap ok\n"
              "Pass Image JPEG Size (640,480) ok\n"
              "Pass from Lensmod.so\n"
              "Writing JPEG File Error opening output jpeg file "
              "Porthaven/public_html/cap.jpg\n"
              "!ok\n"
              "JPEG write ok\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
}

TEST_F(SnapshotTest, EncoderErrorOfAnEmptyPictureIsSurvived) {
  const std::string good = WriteGoodSnapshot();
  ASSERT_FALSE(good.empty());

  UseSize(0, 0);
  std::vector<unsigned char> frame(1);
  frame_ = frame.data();
  ConsoleCapture console;
  NewImage();
  Refresh();
  Refresh();  // and the next refresh too
  const std::string out = console.Finish();

  const std::string refresh =
      "Snap ok\n"
      "Pass Image JPEG Size (0,0) ok\n"
      "Pass from Lensmod.so\n"
      "Writing JPEG File Error encoding jpeg file "
      "Porthaven/public_html/cap.jpg: Empty JPEG image (DNL not supported)\n"
      "ok\n"
      "JPEG write ok\n";
  EXPECT_EQ(out, "New Jpeg Image ok\n" + refresh + refresh);
  // The last good picture is still served, and no partial file is left.
  EXPECT_EQ(ReadAll(kCapture), good);
  EXPECT_FALSE(std::filesystem::exists(std::string(kCapture) + ".tmp"));
}

TEST_F(SnapshotTest, ReadOnlyFolderKeepsTheLastPicture) {
  const std::string good = WriteGoodSnapshot();
  std::vector<unsigned char> frame(640 * 480 * 3, 200);
  frame_ = frame.data();
  std::string out;
  {
    ReadOnlyFolder readOnly(folder_.path(), kFolder);
    ASSERT_TRUE(readOnly.active());
    ConsoleCapture console;
    Refresh();
    out = console.Finish();
  }
  EXPECT_NE(out.find("Writing JPEG File Error opening output jpeg file "
                     "Porthaven/public_html/cap.jpg\n!ok\nJPEG write ok\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(ReadAll(kCapture), good);
}

TEST_F(SnapshotTest, ViewerReadingTheOldPictureGetsItWhole) {
  const std::string good = WriteGoodSnapshot();
  std::ifstream viewer(kCapture, std::ios::binary);  // opened before
  std::vector<unsigned char> frame(640 * 480 * 3, 30);
  frame_ = frame.data();
  ConsoleCapture quiet;
  Refresh();
  quiet.Finish();
  const std::string seen{std::istreambuf_iterator<char>(viewer), {}};
  EXPECT_EQ(seen, good);
  EXPECT_NE(ReadAll(kCapture), good);
}

TEST_F(SnapshotTest, UnallocatableSizeLeavesNoBuffer) {
  std::filesystem::create_directories(kFolder);
  UseSize(0xFFFFFFFFu, 0xFFFFFFFFu);
  unsigned char frame[3] = {1, 2, 3};
  frame_ = frame;
  ConsoleCapture console;
  NewImage();
  Refresh();
  EXPECT_EQ(console.Finish(),
            "New Jpeg Image failed: not enough memory for the snapshot\n"
            "Snap ok\n"
            "Pass Image JPEG Size (4294967295,4294967295) ok\n"
            "Pass from Lensmod.so\n"
            "Writing JPEG File No Data to Write as jpg!\n"
            "ok\n"
            "JPEG write ok\n");
  EXPECT_EQ(image_.byteCount, 0u);
  EXPECT_FALSE(std::filesystem::exists(kCapture));
}

}  // namespace
}  // namespace oculix
