#include "publish/recent_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace oculix {
namespace {

// A frame whose every byte tells its number: a frame read back whole and
// unmixed shows the same byte throughout.
std::vector<uint8_t> Numbered(uint32_t number, size_t size) {
  return std::vector<uint8_t>(size, static_cast<uint8_t>(number * 37 + 11));
}

bool IsWhole(const std::vector<uint8_t>& frame, uint32_t number) {
  for (uint8_t byte : frame) {
    if (byte != static_cast<uint8_t>(number * 37 + 11)) return false;
  }
  return true;
}

// Whatever the frames' sizes, the memory never holds more than its bytes
// or its frames, refuses frames over the single-frame bound, and keeps the
// newest frames intact and in order.
TEST(RecentFramesTest, StaysWithinItsBoundsWhateverTheFramesSizes) {
  const RecentFrames::Limits limits{
      .bytes = 100'000, .frames = 20, .frameBytes = 30'000};
  struct Case {
    const char* name;
    size_t smallest, largest;
  };
  const Case cases[] = {
      {"small frames: the frame count binds", 10, 200},
      {"ordinary frames", 2'000, 9'000},
      {"huge frames, some beyond the single-frame bound", 20'000, 5'000'000},
      {"frames of exactly the single-frame bound", 30'000, 30'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecentFrames memory(limits);
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> sizes(c.smallest, c.largest);
    std::vector<uint32_t> kept;  // numbers of the frames accepted
    for (uint32_t number = 1; number <= 300; ++number) {
      const size_t size = sizes(random);
      const std::vector<uint8_t> frame = Numbered(number, size);
      const bool added = memory.Add(number * 100, frame.data(), size);
      EXPECT_EQ(added, size <= limits.frameBytes) << size;
      if (added) kept.push_back(number);
      ASSERT_LE(memory.bytes(), limits.bytes);
      ASSERT_LE(memory.frames(), limits.frames);
    }
    // Where the frame count binds, only the bytes those frames need are
    // touched, not the whole arena, and the count is still (nearly) full.
    const size_t largest = std::min(c.largest, limits.frameBytes);
    EXPECT_LE(memory.touchedBytes(),
              std::min(limits.bytes, (limits.frames + 1) * largest));
    if ((limits.frames + 1) * largest <= limits.bytes) {
      EXPECT_GE(memory.frames(), limits.frames - 1);
    }
    // What is held is the newest accepted frames, oldest first, whole.
    std::vector<uint8_t> out;
    out.reserve(limits.frameBytes);
    RecentFrames::Frame frame;
    uint64_t after = 0;
    std::vector<uint32_t> read;
    while (memory.CopyNext(after, 0, out, frame)) {
      const uint32_t number = frame.tickMs / 100;
      EXPECT_TRUE(IsWhole(out, number)) << "frame " << number;
      EXPECT_EQ(frame.size, out.size());
      read.push_back(number);
      after = frame.sequence;
    }
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.size(), memory.frames());
    const std::vector<uint32_t> newest(
        kept.end() - static_cast<long>(read.size()), kept.end());
    EXPECT_EQ(read, newest);
  }
}

// A reader that fell behind finds the oldest frame still held; a reader
// from a tick on skips older frames, across the tick's wrap too.
TEST(RecentFramesTest, ReadsFromATickAndSkipsWhatWasPushedOut) {
  RecentFrames memory({.bytes = 1'000, .frames = 4, .frameBytes = 100});
  const uint32_t start = 0xFFFFFF00u;  // the tick wraps in the middle
  for (uint32_t i = 0; i < 10; ++i) {
    const std::vector<uint8_t> frame = Numbered(i, 50);
    ASSERT_TRUE(memory.Add(start + i * 100, frame.data(), frame.size()));
  }
  std::vector<uint8_t> out;
  RecentFrames::Frame frame;
  // Frames 6 to 9 are held; frame 1 is long gone.
  ASSERT_TRUE(memory.CopyNext(2, start, out, frame));
  EXPECT_EQ(frame.tickMs, start + 600);
  EXPECT_TRUE(IsWhole(out, 6));
  // From a tick after the wrap on.
  ASSERT_TRUE(memory.CopyNext(0, start + 750, out, frame));
  EXPECT_EQ(frame.tickMs, start + 800);
  EXPECT_TRUE(IsWhole(out, 8));
  // Nothing newer than the newest.
  EXPECT_FALSE(memory.CopyNext(frame.sequence + 1, start, out, frame));
}

}  // namespace
}  // namespace oculix
