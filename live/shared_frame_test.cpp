/*
 * Checks the shared frame slot by mapping one file twice inside one process, one mapping as writer
 * and the other as reader. The tests cover a plain hand-over with the size limit and the viewer
 * count, a write that is begun and not ended, and a reader copying while another thread publishes.
 * Progress is judged by the generation, which a finished write leaves even and higher than before.
 */
#include "live/shared_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_folder.h"

namespace oculix::live {
namespace {

// Two mappings of one file stand for oculix and Porthaven.
struct TwoSides {
  // Member order matters: the folder gives the path, and both slots are then opened from that
  // path.
  testing::TestFolder folder;
  std::string path = folder.path() + "/live.frame";
  std::unique_ptr<SharedFrame> writer = OpenOrFail();
  std::unique_ptr<SharedFrame> reader = OpenOrFail();

  // ASSERT_TRUE needs a void function, so a failure is recorded here and the null slot is still
  // returned.
  std::unique_ptr<SharedFrame> OpenOrFail() const {
    std::string error;
    auto slot = SharedFrame::Open(path, &error);
    EXPECT_TRUE(slot) << error;
    return slot;
  }
};

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

TEST(SharedFrameTest, AFramePublishedOnOneSideIsReadOnTheOther) {
  TwoSides sides;
  std::vector<std::uint8_t> got;
  std::uint64_t generation = 0, stamp = 0;
  EXPECT_FALSE(sides.reader->Read(got, generation, stamp)) << "empty slot";

  // The generation goes from 0 to 1 while writing and to 2 when done; the second publish below
  // ends at 4.
  ASSERT_TRUE(sides.writer->Publish(Bytes("first").data(), 5, 111));
  ASSERT_TRUE(sides.reader->Read(got, generation, stamp));
  EXPECT_EQ(got, Bytes("first"));
  EXPECT_EQ(stamp, 111u);
  EXPECT_EQ(generation, sides.reader->generation());
  const std::uint64_t first = generation;

  ASSERT_TRUE(sides.writer->Publish(Bytes("second!").data(), 7, 222));
  ASSERT_TRUE(sides.reader->Read(got, generation, stamp));
  EXPECT_EQ(got, Bytes("second!"));
  EXPECT_GT(generation, first);

  // Too large: refused, and the last frame stays.
  std::vector<std::uint8_t> huge(SharedFrame::kCapacity + 1, 7);
  // Publish checks the size before BeginWrite, so the generation stays 4 and Read still succeeds.
  EXPECT_FALSE(sides.writer->Publish(huge.data(), huge.size(), 333));
  ASSERT_TRUE(sides.reader->Read(got, generation, stamp));
  EXPECT_EQ(got, Bytes("second!"));

  // The viewers counted by the reader reach the writer.
  EXPECT_EQ(sides.writer->watchers(), 0u);
  sides.reader->SetWatchers(3);
  EXPECT_EQ(sides.writer->watchers(), 3u);
}

TEST(SharedFrameTest,
     AWriterKilledMidWriteLeavesNoTornFrameAndTheNextWriterGoesOn) {
  TwoSides sides;
  ASSERT_TRUE(sides.writer->Publish(Bytes("whole").data(), 5, 1));
  std::vector<std::uint8_t> got;
  std::uint64_t generation = 0, stamp = 0;
  ASSERT_TRUE(sides.reader->Read(got, generation, stamp));
  const std::uint64_t whole = generation;

  // Killed after BeginWrite: no EndWrite ever comes.
  std::memcpy(sides.writer->BeginWrite(), "torn!", 5);
  // Unmapping leaves the odd generation 3 in the file, as a killed process would.
  sides.writer.reset();
  EXPECT_FALSE(sides.reader->Read(got, generation, stamp));
  EXPECT_NE(sides.reader->generation() % 2, 0u);

  // A new oculix, and a new Porthaven (the file outlived both).
  auto writer = sides.OpenOrFail();
  // The new writer finds 3, writes under 5 and ends at 6. The last check asks for more than 4, the
  // number that the torn write itself would have ended at.
  ASSERT_TRUE(writer->Publish(Bytes("next").data(), 4, 2));
  sides.reader = sides.OpenOrFail();
  ASSERT_TRUE(sides.reader->Read(got, generation, stamp));
  EXPECT_EQ(got, Bytes("next"));
  EXPECT_GT(generation, whole + 2) << "a new generation, past the torn one";
}

TEST(SharedFrameTest, AReaderRacingTheWriterNeverAcceptsAMixedFrame) {
  TwoSides sides;
  // Frame n: (n % 50 + 1) * 1000 bytes, every byte n % 251.
  constexpr int kFrames = 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<std::uint8_t> frame;
    for (int n = 1; n <= kFrames; ++n) {
      // Neighbouring frames differ in length and fill: 299 is 50000 bytes of 48, 300 is 1000 bytes
      // of 49, so a mix shows in the size or in some byte.
      frame.assign((n % 50 + 1) * 1000, static_cast<std::uint8_t>(n % 251));
      sides.writer->Publish(frame.data(), frame.size(), n);
    }
    done = true;
  });
  int accepted = 0;
  std::vector<std::uint8_t> got;
  std::uint64_t generation = 0, stamp = 0;
  // Once the writer is done the last frame rests in the slot, so a reader that lost every race
  // still accepts one.
  while (!done || accepted == 0) {
    if (!sides.reader->Read(got, generation, stamp)) continue;
    ++accepted;
    // The stamp carries n, from which the expected size and fill follow.
    const auto n = static_cast<int>(stamp);
    ASSERT_EQ(got.size(), static_cast<std::size_t>((n % 50 + 1) * 1000));
    for (std::uint8_t byte : got) {
      ASSERT_EQ(byte, n % 251) << "frame " << n << " mixed with another";
    }
  }
  writer.join();
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace oculix::live
