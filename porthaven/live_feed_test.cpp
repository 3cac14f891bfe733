/*
 * Tests the feed against a real slot file in a test folder. The fixture opens that file twice: as
 * the camera, which publishes frames and reads the watcher count, and inside the feed. No thread
 * polls, so frames are taken and viewers woken only when a test calls Poll, and time moves only
 * through nowMs. A wake is just recorded in woken; the test then plays the viewer by calling Next.
 */
#include "porthaven/live_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/huffman_tables.h"
#include "live/testing/webcam_jpeg.h"
#include "tests/support/test_folder.h"

namespace porthaven {
namespace {

using oculix::live::FindHuffmanTables;
using oculix::live::HuffmanTables;
using oculix::live::SharedFrame;
using oculix::live::testing::NumberOf;
using oculix::live::testing::WebcamFrame;

// The feed on a virtual clock, polled by hand, beside oculix's side of
// the slot.
struct FeedFixture {
  oculix::testing::TestFolder folder;
  // The order of the members matters: path needs folder, and camera opens path while the fixture
  // is being built. They are destroyed in reverse, so the feed and the camera go before the
  // folder.
  std::string path = folder.path() + "/live.frame";
  std::uint64_t nowMs = 1000;
  std::vector<LiveViewer*> woken;
  std::unique_ptr<SharedFrame> camera = OpenSlot(path);
  std::unique_ptr<LiveFeed> feed;

  static std::unique_ptr<SharedFrame> OpenSlot(const std::string& path) {
    std::string error;
    auto slot = SharedFrame::Open(path, &error);
    EXPECT_TRUE(slot) << error;
    return slot;
  }
  // Kept apart from construction, so that a test can prepare the slot first, or open a second feed
  // on it later.
  void OpenFeed() {
    std::string error;
    feed = LiveFeed::Open(
        path, [this] { return nowMs; },
        [this](LiveViewer& viewer) { woken.push_back(&viewer); }, &error,
        false);
    ASSERT_TRUE(feed) << error;
  }
  void Share(std::uint32_t number) {
    // The number marks the picture, and NumberOf reads it back to tell which frame a viewer got.
    const auto frame = WebcamFrame(number);
    camera->Publish(frame.data(), frame.size(), number);
  }
  // The next part for `viewer`, or null after it was suspended.
  std::shared_ptr<const LivePart> Next(LiveViewer& viewer, bool* suspended) {
    *suspended = false;
    return feed->NextFor(viewer, [suspended] { *suspended = true; });
  }
};

// The JPEG of a part, after checking the part's framing.
std::vector<std::uint8_t> JpegOf(const LivePart& part) {
  const std::string text(part.bytes.begin(), part.bytes.end());
  const std::string start = std::string("--") + kLiveBoundary +
                            "\r\nContent-Type: image/jpeg\r\nContent-Length: ";
  EXPECT_EQ(text.rfind(start, 0), 0u) << text.substr(0, 80);
  const std::size_t headEnd = text.find("\r\n\r\n");
  // The conversion stops at the line end after the digits.
  const std::size_t length = std::stoul(text.substr(start.size()));
  // The 4 is the blank line after the headers and the 2 the closing line end, so equality shows
  // that no byte is missing or left over.
  EXPECT_EQ(headEnd + 4 + length + 2, text.size()) << "Content-Length";
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  return {part.bytes.begin() + static_cast<long>(headEnd + 4),
          part.bytes.begin() + static_cast<long>(headEnd + 4 + length)};
}

TEST(LiveFeedTest, EveryViewerGetsTheNewestFrameWithTablesAndASlowOneSkips) {
  FeedFixture f;
  f.camera->SetWatchers(5);  // left by a Porthaven that was killed
  f.OpenFeed();
  EXPECT_EQ(f.camera->watchers(), 0u);

  LiveViewer fast, slow;
  f.feed->Join(fast);
  f.feed->Join(slow);
  EXPECT_EQ(f.camera->watchers(), 2u) << "oculix sees two viewers";

  bool suspended = false;
  EXPECT_FALSE(f.Next(fast, &suspended)) << "no frame yet";
  EXPECT_TRUE(suspended);
  f.feed->Poll();
  EXPECT_TRUE(f.woken.empty()) << "nothing to wake for";

  f.Share(1);
  f.feed->Poll();
  // The slow viewer has joined but not yet asked for a part, so it is not marked as waiting.
  ASSERT_EQ(f.woken, std::vector<LiveViewer*>{&fast}) << "only the waiting";
  auto part = f.Next(fast, &suspended);
  ASSERT_TRUE(part);
  const auto jpeg = JpegOf(*part);
  EXPECT_EQ(NumberOf(jpeg), 1u);
  // The camera's frame has no tables, so finding them in the part shows that the feed put them in.
  EXPECT_EQ(FindHuffmanTables(WebcamFrame(1)), HuffmanTables::kMissing);
  EXPECT_EQ(FindHuffmanTables(jpeg), HuffmanTables::kPresent);

  // The slow viewer is still sending an older part while 2 and 3 come: it
  // gets 3 next, then waits.
  f.Share(2);
  f.feed->Poll();
  f.Share(3);
  f.feed->Poll();
  part = f.Next(slow, &suspended);
  ASSERT_TRUE(part);
  EXPECT_EQ(NumberOf(JpegOf(*part)), 3u);
  // The clock has not moved since the part was handed out, so a repeat is not due either.
  EXPECT_FALSE(f.Next(slow, &suspended));
  EXPECT_TRUE(suspended);
  // One part object for every viewer of a frame: no copy each.
  EXPECT_EQ(f.Next(fast, &suspended).get(), part.get());

  f.feed->Leave(fast);
  EXPECT_EQ(f.camera->watchers(), 1u);
  f.feed->Leave(slow);
  EXPECT_EQ(f.camera->watchers(), 0u) << "oculix stops sharing";
}

TEST(LiveFeedTest, AViewerOfAStoppedCameraGetsTheLastFrameAgain) {
  FeedFixture f;
  f.OpenFeed();
  f.Share(7);
  f.feed->Poll();
  LiveViewer viewer;
  f.feed->Join(viewer);
  bool suspended = false;
  auto first = f.Next(viewer, &suspended);
  ASSERT_TRUE(first);
  EXPECT_FALSE(f.Next(viewer, &suspended));

  // The part was handed out at 1000, so at 2999 only 1999 ms have passed; the next millisecond
  // makes the repeat due.
  f.nowMs += LiveFeed::kRepeatMs - 1;
  f.feed->Poll();
  EXPECT_TRUE(f.woken.empty()) << "too early to repeat";
  f.nowMs += 1;
  f.feed->Poll();
  ASSERT_EQ(f.woken.size(), 1u);
  auto again = f.Next(viewer, &suspended);
  ASSERT_TRUE(again);
  EXPECT_EQ(NumberOf(JpegOf(*again)), 7u);
  // The repeat counts as a new hand-out at 3000, so the next one is not due before 5000.
  EXPECT_FALSE(f.Next(viewer, &suspended)) << "then waits again";

  // A new Porthaven finds the last frame in the slot.
  f.feed->Leave(viewer);
  // Closed before the next one opens, because the old feed sets the watcher count to 0 as it goes.
  f.feed.reset();
  f.OpenFeed();
  // The new feed has no part yet, so it takes the frame already in the slot although nothing was
  // published since.
  f.feed->Poll();
  LiveViewer later;
  f.feed->Join(later);
  auto found = f.Next(later, &suspended);
  ASSERT_TRUE(found);
  EXPECT_EQ(NumberOf(JpegOf(*found)), 7u);
  // Locals are destroyed in reverse order, so this viewer goes before the feed and must be out of
  // its set by then.
  f.feed->Leave(later);
}

}  // namespace
}  // namespace porthaven
