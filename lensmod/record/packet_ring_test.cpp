#include "lensmod/record/packet_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace lensmod {
namespace {

constexpr int64_t kSecond = 1'000'000;
constexpr int64_t kFrameUs = 100'000;  // 10 fps

// A camera at 10 fps, a key frame every `gop` frames, `bytes` a packet.
struct Camera {
  PacketRing& ring;
  int gop;
  size_t bytes = 1000;
  uint32_t segment = 1;
  int64_t nowUs = 0;
  int frame = 0;
  uint64_t Send() {
    RingPacket p;
    p.atUs = nowUs;
    p.key = frame % gop == 0;
    p.bytes = bytes;
    p.segment = segment;
    nowUs += kFrameUs;
    ++frame;
    return ring.Add(p);
  }
  void SendFor(int64_t us) {
    for (const int64_t end = nowUs + us; nowUs < end;) Send();
  }
};

RingPacket At(const PacketRing& ring, uint64_t sequence) {
  RingPacket p;
  EXPECT_TRUE(ring.Get(sequence, p));
  return p;
}

TEST(PacketRing, AClipCanAlwaysStartOnAKeyFrameFiveSecondsBack) {
  for (const int gop : {1, 10, 25, 40}) {
    SCOPED_TRACE("a key frame every " + std::to_string(gop) + " frames");
    PacketRing ring(64 << 20, 5 * kSecond);
    Camera camera{ring, gop};
    camera.SendFor(3 * kSecond);
    // Younger than the pre-roll: the clip starts at the oldest key frame.
    std::optional<uint64_t> start = ring.StartFor(camera.nowUs, 5 * kSecond);
    ASSERT_TRUE(start);
    EXPECT_EQ(*start, 1u);
    camera.SendFor(3 * kSecond);
    for (int i = 0; i < 40; ++i) {
      camera.SendFor(kSecond);
      const int64_t alarmUs = camera.nowUs - kFrameUs;  // the newest packet
      start = ring.StartFor(alarmUs, 5 * kSecond);
      ASSERT_TRUE(start);
      const RingPacket first = At(ring, *start);
      EXPECT_TRUE(first.key);
      EXPECT_LE(first.atUs, alarmUs - 5 * kSecond);
      // The newest such key frame: no longer pre-roll than one group.
      EXPECT_GT(first.atUs, alarmUs - 5 * kSecond - gop * kFrameUs);
      // And the ring holds no more than that.
      EXPECT_LE(ring.size(), size_t(50 + gop + 1));
    }
  }
}

TEST(PacketRing, StaysWithinItsBytesAndStartsOnAKeyFrame) {
  // 100 kB a frame: 5 seconds would be 5 MB, the bound is 2 MB.
  PacketRing ring(2'000'000, 5 * kSecond);
  Camera camera{ring, 10, 100'000};
  for (int i = 0; i < 300; ++i) {
    camera.Send();
    EXPECT_LE(ring.bytes(), 2'000'000u);
    const std::optional<uint64_t> start = ring.StartFor(camera.nowUs, 0);
    ASSERT_TRUE(start);
    EXPECT_TRUE(At(ring, *start).key);
  }
  EXPECT_GE(ring.bytes(), 1'000'000u);  // whole groups dropped, not all
}

TEST(PacketRing, APinnedClipKeepsItsPacketsUntilTheBoundForcesASkip) {
  PacketRing ring(3'000'000, 5 * kSecond);
  Camera camera{ring, 10, 10'000};
  camera.SendFor(6 * kSecond);
  const uint64_t start = *ring.StartFor(camera.nowUs, 5 * kSecond);
  ring.Pin(start);
  camera.SendFor(60 * kSecond);  // 6 MB of 10 kB packets would pass 3 MB
  uint64_t wanted = start;
  RingPacket p;
  ASSERT_TRUE(ring.Get(wanted, p));
  // Dropped for the bound: the clip goes on at a key frame.
  EXPECT_GT(wanted, start);
  EXPECT_TRUE(p.key);
  EXPECT_EQ(p.sequence, wanted);

  // Within the bound, a pinned packet outlives the pre-roll until it is
  // released.
  PacketRing roomy(3'000'000, 5 * kSecond);
  Camera small{roomy, 10, 1000};
  small.SendFor(6 * kSecond);
  const uint64_t kept = *roomy.StartFor(small.nowUs, 5 * kSecond);
  roomy.Pin(kept);
  small.SendFor(60 * kSecond);
  uint64_t again = kept;
  ASSERT_TRUE(roomy.Get(again, p));
  EXPECT_EQ(again, kept);
  roomy.Pin(std::nullopt);
  small.Send();
  again = kept;
  ASSERT_TRUE(roomy.Get(again, p));
  EXPECT_GT(again, kept);
  EXPECT_LE(roomy.size(), 61u);
}

TEST(PacketRing, AClipStartsInTheNewestStream) {
  PacketRing ring(64 << 20, 5 * kSecond);
  Camera camera{ring, 10};
  camera.SendFor(10 * kSecond);
  // The camera rebooted: its new stream starts in the middle of a group.
  camera.segment = 2;
  camera.frame = 5;
  camera.SendFor(kFrameUs * 4);
  EXPECT_FALSE(ring.StartFor(camera.nowUs, 5 * kSecond));
  camera.Send();
  const uint64_t key = camera.Send();
  const std::optional<uint64_t> start =
      ring.StartFor(camera.nowUs, 5 * kSecond);
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, key);
  uint64_t past = key + 1;
  RingPacket none;
  EXPECT_FALSE(ring.Get(past, none));
}

}  // namespace
}  // namespace lensmod
