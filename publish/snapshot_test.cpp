#include "publish/snapshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

using testing::ConsoleCapture;
using testing::DecodeJpeg;
using testing::Picture;
using testing::TestFolder;

constexpr const char* kFolder = "Porthaven/public_html";
constexpr const char* kCapture = "Porthaven/public_html/cap.jpg";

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

// The console of one refresh at `width` x `height` whose write ended with
// `ending` ("ok\nJPEG write ok\n" when written).
std::string RefreshLines(uint32_t width, uint32_t height,
                         const std::string& ending) {
  return "Snap ok\nPass Image JPEG Size (" + std::to_string(width) + "," +
         std::to_string(height) +
         ") ok\nPass from Lensmod.so\nWriting JPEG File " + ending;
}

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(kFolder); }

  // Refreshes once at `width` x `height`; returns the console.
  std::string Refresh(uint32_t width, uint32_t height,
                      const unsigned char* frame, Status* outcome = nullptr) {
    const Snapshot snapshot(NativeSystemCalls(), kCapture, width, height);
    ConsoleCapture console;
    const Status written = snapshot.Refresh(frame);
    if (outcome != nullptr) *outcome = written;
    return console.Finish();
  }

  TestFolder folder_;
};

TEST_F(SnapshotTest, AnnouncesItself) {
  ConsoleCapture console;
  Snapshot(NativeSystemCalls(), kCapture, 640, 480).Announce();
  EXPECT_EQ(console.Finish(), "New Jpeg Image ok\n");
}

TEST_F(SnapshotTest, WrittenFileDecodesToTheFrame) {
  struct Case {
    uint32_t width, height;
  };
  for (const Case c : {Case{640, 480}, Case{33, 17}, Case{1, 1}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const std::vector<unsigned char> frame = Gradient(c.width, c.height);
    Status written = Status::Failure("not run");
    EXPECT_EQ(Refresh(c.width, c.height, frame.data(), &written),
              RefreshLines(c.width, c.height, "ok\nJPEG write ok\n"));
    EXPECT_TRUE(written) << written.reason();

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
  }
}

// A refresh that fails says so where "ok" would stand, keeps the last good
// picture, and the next refresh fails (or succeeds) on its own.
TEST_F(SnapshotTest, AFailedRefreshClaimsNoSuccess) {
  struct Case {
    const char* what;
    uint32_t width, height;
    bool removeFolder;
    std::string error;   // what the write prints after "Writing JPEG File "
    std::string reason;  // of the result
  };
  const Case cases[] = {
      {"missing folder", 640, 480, true,
       "Error opening output jpeg file Porthaven/public_html/cap.jpg\n!",
       "cannot create Porthaven/public_html/cap.jpg.tmp: No such file or "
       "directory"},
      {"empty picture", 0, 0, false,
       "Error encoding jpeg file Porthaven/public_html/cap.jpg: Empty JPEG "
       "image (DNL not supported)\n",
       "cannot encode Porthaven/public_html/cap.jpg: Empty JPEG image (DNL "
       "not supported)"},
  };
  const std::vector<unsigned char> good = Gradient(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::create_directories(kFolder);
    Refresh(64, 48, good.data());
    const std::string goodFile = folder_.Read(kCapture);
    ASSERT_FALSE(goodFile.empty());
    if (c.removeFolder) std::filesystem::remove_all("Porthaven");

    const std::vector<unsigned char> frame(size_t{c.width} * c.height * 3, 9);
    for (int refresh = 0; refresh < 2; ++refresh) {
      Status written = Status::Ok();
      EXPECT_EQ(Refresh(c.width, c.height, frame.data(), &written),
                RefreshLines(c.width, c.height, c.error + "failed\n"));
      EXPECT_EQ(written.reason(), c.reason);
    }
    if (c.removeFolder) {
      EXPECT_TRUE(std::filesystem::is_empty(folder_.path()));
    } else {
      EXPECT_EQ(folder_.Read(kCapture), goodFile);
      EXPECT_FALSE(std::filesystem::exists(std::string(kCapture) + ".tmp"));
    }
  }
}

}  // namespace
}  // namespace oculix
