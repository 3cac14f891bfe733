#include "lensmod/record/rtp_depacketizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "lensmod/record/nal_units.h"

namespace lensmod {
namespace {

using Bytes = std::vector<uint8_t>;

// Key frames by NAL type, from the first byte after each start code.
TEST(NalUnits, KeyFramesAreToldByTheirNalTypes) {
  struct Case {
    const char* name;
    NalCodec codec;
    Bytes unit;
    bool key;
  };
  const Case cases[] = {
      {"H.264 IDR slice", NalCodec::kH264, {0, 0, 0, 1, 0x65, 0x88}, true},
      {"H.264 parameter sets, then IDR (three-byte start codes)",
       NalCodec::kH264,
       {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xce, 0, 0, 1, 0x65, 0x88},
       true},
      {"H.264 P slice", NalCodec::kH264, {0, 0, 0, 1, 0x41, 0x9a}, false},
      {"H.264 parameter sets and SEI only",
       NalCodec::kH264,
       {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0, 0, 0, 1, 0x06, 0x05},
       false},
      {"H.264 IDR type in a payload byte, not after a start code",
       NalCodec::kH264,
       {0, 0, 0, 1, 0x41, 0x65, 0x01, 0x65},
       false},
      {"H.265 IDR_W_RADL after VPS, SPS, PPS",
       NalCodec::kH265,
       {0, 0, 0, 1,    0x40, 0x01, 0, 0, 0, 1,    0x42, 0x01, 0,
        0, 0, 1, 0x44, 0x01, 0,    0, 0, 1, 0x26, 0x01, 0xaf},
       true},
      {"H.265 CRA", NalCodec::kH265, {0, 0, 1, 0x2a, 0x01, 0xaf}, true},
      {"H.265 BLA_W_LP", NalCodec::kH265, {0, 0, 1, 0x20, 0x01, 0xaf}, true},
      {"H.265 TRAIL_R", NalCodec::kH265, {0, 0, 0, 1, 0x02, 0x01, 0xd0}, false},
      {"H.264's IDR byte read as H.265 (type 50)",
       NalCodec::kH265,
       {0, 0, 0, 1, 0x65, 0x88},
       false},
      {"a start code with nothing after it",
       NalCodec::kH264,
       {0, 0, 0, 1},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsKeyAccessUnit(c.codec, c.unit), c.key) << c.name;
  }
}

struct Rtp {
  uint16_t sequence;
  uint32_t timestamp;
  bool marker;
  Bytes payload;
};

Bytes Packet(const Rtp& p) {
  Bytes packet = {0x80,
                  static_cast<uint8_t>((p.marker ? 0x80 : 0) | 96),
                  static_cast<uint8_t>(p.sequence >> 8),
                  static_cast<uint8_t>(p.sequence),
                  static_cast<uint8_t>(p.timestamp >> 24),
                  static_cast<uint8_t>(p.timestamp >> 16),
                  static_cast<uint8_t>(p.timestamp >> 8),
                  static_cast<uint8_t>(p.timestamp),
                  0,
                  0,
                  0,
                  1};
  packet.insert(packet.end(), p.payload.begin(), p.payload.end());
  return packet;
}

class Depacketized {
 public:
  explicit Depacketized(NalCodec codec)
      : rtp_(codec, 96, [this](AccessUnit& unit) { units.push_back(unit); }) {}
  void Push(const std::vector<Rtp>& packets) {
    for (const Rtp& p : packets) rtp_.Push(Packet(p));
  }
  // Access units leave a few pictures late: single-NAL pictures after them
  // push them out.
  void Flush(uint16_t sequence, uint32_t timestamp, const Bytes& nal) {
    for (int i = 0; i < 4; ++i) {
      Push({{uint16_t(sequence + i), timestamp + 3000u * uint32_t(i), true,
             nal}});
    }
  }
  std::vector<AccessUnit> units;

 private:
  RtpDepacketizer rtp_;
};

// SPS and PPS in one aggregation packet, the IDR slice in three fragments:
// one access unit, the slice's header rebuilt from the fragments'.
TEST(RtpDepacketizer, H264AggregatesAndFragmentsMakeOneKeyAccessUnit) {
  Depacketized d(NalCodec::kH264);
  d.Push({{10, 9000, false, {0x18, 0, 2, 0x67, 0x42, 0, 2, 0x68, 0xce}},
          {11, 9000, false, {0x7c, 0x85, 1, 2}},
          {12, 9000, false, {0x7c, 0x05, 3}},
          {13, 9000, true, {0x7c, 0x45, 4, 5}}});
  d.Flush(14, 12000, {0x41, 0x9a});
  ASSERT_GE(d.units.size(), 1u);
  const Bytes expected = {0,    0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68,
                          0xce, 0, 0, 0, 1,    0x65, 1, 2, 3, 4, 5};
  EXPECT_EQ(d.units[0].data, expected);
  EXPECT_TRUE(d.units[0].key);
  EXPECT_EQ(d.units[0].pts, 9000);
  ASSERT_GE(d.units.size(), 2u);
  EXPECT_FALSE(d.units[1].key);
}

// H.265's fragmentation unit: the two-byte header comes back with the
// fragmented unit's type (here an IDR, 19).
TEST(RtpDepacketizer, H265FragmentsRebuildTheirHeader) {
  Depacketized d(NalCodec::kH265);
  d.Push({{1, 0, false, {0x62, 0x01, 0x93, 0xaf, 0x01}},
          {2, 0, true, {0x62, 0x01, 0x53, 0x02}}});
  d.Flush(3, 3000, {0x02, 0x01, 0xd0});
  ASSERT_GE(d.units.size(), 1u);
  const Bytes expected = {0, 0, 0, 1, 0x26, 0x01, 0xaf, 0x01, 0x02};
  EXPECT_EQ(d.units[0].data, expected);
  EXPECT_TRUE(d.units[0].key);
}

// A lost packet costs the picture it was part of, never a picture glued
// together from what is left; the next picture comes through.
TEST(RtpDepacketizer, APictureWithALostPacketIsDropped) {
  Depacketized d(NalCodec::kH264);
  d.Push({{20, 0, false, {0x7c, 0x85, 1}},
          // 21 lost
          {22, 0, true, {0x7c, 0x45, 3}},
          {23, 3000, true, {0x41, 0x9a}}});
  d.Flush(24, 6000, {0x41, 0x9a});
  ASSERT_GE(d.units.size(), 1u);
  EXPECT_EQ(d.units[0].pts, 3000);
  EXPECT_FALSE(d.units[0].key);
}

// Decoding times grow and never pass the presentation times, with
// B-frames (presented before the picture sent ahead of them) and across
// the wrap of RTP's 32-bit clock.
TEST(RtpDepacketizer, DecodingTimesSuitBFramesAndTheClocksWrap) {
  Depacketized d(NalCodec::kH264);
  const uint32_t start = 0xffffffffu - 4000;
  // Sent I0 P3 B1 B2 P6 B4 B5, frames 3000 ticks apart.
  const int order[] = {0, 3, 1, 2, 6, 4, 5};
  uint16_t sequence = 100;
  for (int frame : order) {
    d.Push({{sequence++,
             start + 3000u * uint32_t(frame),
             true,
             {uint8_t(frame == 0 ? 0x65 : 0x41), 0x88}}});
  }
  d.Flush(sequence, start + 3000u * 7, {0x41, 0x9a});
  ASSERT_GE(d.units.size(), 7u);
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(d.units[i].pts, int64_t(start) + 3000 * order[i]) << i;
    EXPECT_LE(d.units[i].dts, d.units[i].pts) << i;
    if (i > 0) {
      EXPECT_GE(d.units[i].dts, d.units[i - 1].dts) << i;
    }
  }
}

}  // namespace
}  // namespace lensmod
