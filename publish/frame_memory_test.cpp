#include "publish/frame_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix {
namespace {

// Whatever the monitor's pace, at most framesPerSecond frames a second are
// kept on average, and never two within a few milliseconds.
TEST(FrameMemoryTest, KeepsTheClipsFrameRateWhateverTheCyclesPace) {
  struct Case {
    uint32_t cycleMs;
    int expectedInTenSeconds;
  };
  // Slower cycles than the frame rate keep every frame.
  const Case cases[] = {{20, 100}, {50, 100}, {65, 100}, {130, 77}, {400, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cycleMs);
    FrameMemory memory(NativeSystemCalls(), 8, 8,
                       {.framesPerSecond = 10, .seconds = 5});
    int due = 0;
    uint32_t lastDue = 0;
    // Ten seconds, starting just before the tick wraps.
    const uint32_t start = 0xFFFFF000u;
    for (uint32_t t = 0; t < 10'000; t += c.cycleMs) {
      if (!memory.Due(start + t)) continue;
      if (due > 0) {
        EXPECT_GE(t - lastDue, std::min<uint32_t>(c.cycleMs, 50));
      }
      lastDue = t;
      ++due;
    }
    EXPECT_NEAR(due, c.expectedInTenSeconds, 2);
  }
}

// A frame without a JPEG of the camera's own is encoded by the worker into
// a JPEG of the same picture.
TEST(FrameMemoryTest, EncodesTheFrameIntoTheMemory) {
  testing::TestFolder folder;
  constexpr uint32_t kWidth = 32, kHeight = 24;
  std::vector<uint8_t> frame(kWidth * kHeight * 3);
  for (size_t i = 0; i < frame.size(); i += 3) {
    frame[i] = 220;
    frame[i + 1] = 30;
    frame[i + 2] = 60;
  }
  FrameMemory memory(NativeSystemCalls(), kWidth, kHeight);
  memory.KeepPixels(1234, frame.data());
  memory.Flush();
  std::vector<uint8_t> jpeg;
  RecentFrames::Frame kept;
  ASSERT_TRUE(memory.recent().CopyNext(0, 0, jpeg, kept));
  EXPECT_EQ(kept.tickMs, 1234u);
  folder.Write("kept.jpg", std::string(jpeg.begin(), jpeg.end()));
  const testing::Picture picture = testing::DecodeJpeg("kept.jpg");
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    ASSERT_NEAR(picture.pixels[i], frame[i], 12) << "byte " << i;
  }

  // The camera's own JPEG goes in as it is.
  const std::string own = "\xFF\xD8 the camera's bytes \xFF\xD9";
  ASSERT_LE(own.size(), memory.ownJpegCapacity());
  std::copy(own.begin(), own.end(), memory.OwnJpegBuffer());
  memory.KeepOwnJpeg(1300, own.size());
  ASSERT_TRUE(memory.recent().CopyNext(kept.sequence, 0, jpeg, kept));
  EXPECT_EQ(kept.tickMs, 1300u);
  EXPECT_EQ(std::string(jpeg.begin(), jpeg.end()), own);
}

// The memory's bounds follow the frame size within fixed limits.
TEST(FrameMemoryTest, BoundsFollowTheFrameSize) {
  struct Case {
    uint32_t width, height;
    size_t bytes, frameBytes;
  };
  constexpr size_t kMiB = 1024 * 1024;
  const Case cases[] = {
      {160, 120, 4 * kMiB, 160 * 120 * 3},
      {640, 480, 640 * 480 * 3 * 8, 640 * 480 * 3},
      {7680, 4320, 64 * kMiB, 8 * kMiB},
  };
  for (const Case& c : cases) {
    const RecentFrames::Limits limits = MemoryLimitsFor(
        c.width, c.height, {.framesPerSecond = 10, .seconds = 5});
    EXPECT_EQ(limits.bytes, c.bytes) << c.width;
    EXPECT_EQ(limits.frameBytes, c.frameBytes) << c.width;
    EXPECT_EQ(limits.frames, 100u);
  }
}

}  // namespace
}  // namespace oculix
