/*
 * Decides whether a JPEG brings Huffman tables ahead of its first scan and, if not, splices the
 * standard ones in. Both the query and the repair rest on one walk over the marker segments, which
 * yields a verdict and the place of the scan. The walk reads only headers and stops at the first
 * scan, so compressed picture data is never searched for markers. The inserted segment is built at
 * compile time from the constant table and is shared by all callers.
 */
#include "live/huffman_tables.h"

#include <array>
#include <cstddef>

namespace oculix::live {
namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStartOfImage = 0xD8;
constexpr std::uint8_t kStartOfScan = 0xDA;
constexpr std::uint8_t kDefineHuffmanTables = 0xC4;

// JPEG Annex K.3: per table, its class and number (0x00 DC luminance,
// 0x10 AC luminance, 0x01 DC chrominance, 0x11 AC chrominance), the number
// of codes of each length 1 to 16, then the symbols.
constexpr std::uint8_t kStandardTables[] = {
    // DC luminance
    0x00,
    0,
    1,
    5,
    1,
    1,
    1,
    1,
    1,
    1,
    0,
    0,
    0,
    0,
    0,
    0,
    0,  //
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    // AC luminance
    0x10,
    0,
    2,
    1,
    3,
    3,
    2,
    4,
    3,
    5,
    5,
    4,
    4,
    0,
    0,
    1,
    0x7d,  //
    0x01,
    0x02,
    0x03,
    0x00,
    0x04,
    0x11,
    0x05,
    0x12,
    0x21,
    0x31,
    0x41,
    0x06,
    0x13,
    0x51,
    0x61,
    0x07,
    0x22,
    0x71,
    0x14,
    0x32,
    0x81,
    0x91,
    0xa1,
    0x08,
    0x23,
    0x42,
    0xb1,
    0xc1,
    0x15,
    0x52,
    0xd1,
    0xf0,
    0x24,
    0x33,
    0x62,
    0x72,
    0x82,
    0x09,
    0x0a,
    0x16,
    0x17,
    0x18,
    0x19,
    0x1a,
    0x25,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2a,
    0x34,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3a,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4a,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5a,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6a,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7a,
    0x83,
    0x84,
    0x85,
    0x86,
    0x87,
    0x88,
    0x89,
    0x8a,
    0x92,
    0x93,
    0x94,
    0x95,
    0x96,
    0x97,
    0x98,
    0x99,
    0x9a,
    0xa2,
    0xa3,
    0xa4,
    0xa5,
    0xa6,
    0xa7,
    0xa8,
    0xa9,
    0xaa,
    0xb2,
    0xb3,
    0xb4,
    0xb5,
    0xb6,
    0xb7,
    0xb8,
    0xb9,
    0xba,
    0xc2,
    0xc3,
    0xc4,
    0xc5,
    0xc6,
    0xc7,
    0xc8,
    0xc9,
    0xca,
    0xd2,
    0xd3,
    0xd4,
    0xd5,
    0xd6,
    0xd7,
    0xd8,
    0xd9,
    0xda,
    0xe1,
    0xe2,
    0xe3,
    0xe4,
    0xe5,
    0xe6,
    0xe7,
    0xe8,
    0xe9,
    0xea,
    0xf1,
    0xf2,
    0xf3,
    0xf4,
    0xf5,
    0xf6,
    0xf7,
    0xf8,
    0xf9,
    0xfa,
    // DC chrominance
    0x01,
    0,
    3,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    1,
    0,
    0,
    0,
    0,
    0,  //
    0,
    1,
    2,
    3,
    4,
    5,
    6,
    7,
    8,
    9,
    10,
    11,
    // AC chrominance
    0x11,
    0,
    2,
    1,
    2,
    4,
    4,
    3,
    4,
    7,
    5,
    4,
    4,
    0,
    1,
    2,
    0x77,  //
    0x00,
    0x01,
    0x02,
    0x03,
    0x11,
    0x04,
    0x05,
    0x21,
    0x31,
    0x06,
    0x12,
    0x41,
    0x51,
    0x07,
    0x61,
    0x71,
    0x13,
    0x22,
    0x32,
    0x81,
    0x08,
    0x14,
    0x42,
    0x91,
    0xa1,
    0xb1,
    0xc1,
    0x09,
    0x23,
    0x33,
    0x52,
    0xf0,
    0x15,
    0x62,
    0x72,
    0xd1,
    0x0a,
    0x16,
    0x24,
    0x34,
    0xe1,
    0x25,
    0xf1,
    0x17,
    0x18,
    0x19,
    0x1a,
    0x26,
    0x27,
    0x28,
    0x29,
    0x2a,
    0x35,
    0x36,
    0x37,
    0x38,
    0x39,
    0x3a,
    0x43,
    0x44,
    0x45,
    0x46,
    0x47,
    0x48,
    0x49,
    0x4a,
    0x53,
    0x54,
    0x55,
    0x56,
    0x57,
    0x58,
    0x59,
    0x5a,
    0x63,
    0x64,
    0x65,
    0x66,
    0x67,
    0x68,
    0x69,
    0x6a,
    0x73,
    0x74,
    0x75,
    0x76,
    0x77,
    0x78,
    0x79,
    0x7a,
    0x82,
    0x83,
    0x84,
    0x85,
    0x86,
    0x87,
    0x88,
    0x89,
    0x8a,
    0x92,
    0x93,
    0x94,
    0x95,
    0x96,
    0x97,
    0x98,
    0x99,
    0x9a,
    0xa2,
    0xa3,
    0xa4,
    0xa5,
    0xa6,
    0xa7,
    0xa8,
    0xa9,
    0xaa,
    0xb2,
    0xb3,
    0xb4,
    0xb5,
    0xb6,
    0xb7,
    0xb8,
    0xb9,
    0xba,
    0xc2,
    0xc3,
    0xc4,
    0xc5,
    0xc6,
    0xc7,
    0xc8,
    0xc9,
    0xca,
    0xd2,
    0xd3,
    0xd4,
    0xd5,
    0xd6,
    0xd7,
    0xd8,
    0xd9,
    0xda,
    0xe2,
    0xe3,
    0xe4,
    0xe5,
    0xe6,
    0xe7,
    0xe8,
    0xe9,
    0xea,
    0xf2,
    0xf3,
    0xf4,
    0xf5,
    0xf6,
    0xf7,
    0xf8,
    0xf9,
    0xfa,
};
// Each of the four tables has 17 bytes ahead of its symbols: one for class and number, 16 for the
// counts. The counts add up to the number of symbols, 12 for DC and 162 for AC, 416 bytes in all.
// A byte dropped from or added to the list stops the build here.
static_assert(sizeof kStandardTables == 4 * 17 + 12 + 162 + 12 + 162);

constexpr auto MakeSegment() {
  std::array<std::uint8_t, 4 + sizeof kStandardTables> segment{};
  // A JPEG segment length includes its own two bytes but not the marker: 2 + 416 = 418, or 0x01A2,
  // stored high byte first as 01 A2. The whole segment is thus 420 bytes.
  constexpr std::size_t length = 2 + sizeof kStandardTables;
  segment[0] = kMarker;
  segment[1] = kDefineHuffmanTables;
  segment[2] = static_cast<std::uint8_t>(length >> 8);
  segment[3] = static_cast<std::uint8_t>(length & 0xFF);
  for (std::size_t i = 0; i < sizeof kStandardTables; ++i) {
    segment[4 + i] = kStandardTables[i];
  }
  return segment;
}
constexpr auto kSegment = MakeSegment();

// Markers that stand alone, without a length: TEM, RST0-7, SOI, EOI.
bool StandsAlone(std::uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9);
}

// Frames coded arithmetically (SOF9-11, SOF13-15) carry no Huffman tables.
bool Arithmetic(std::uint8_t marker) {
  // 0xCC, between the two ranges, is left out: it is DAC, which sets arithmetic conditioning and
  // does not start a frame.
  return (marker >= 0xC9 && marker <= 0xCB) ||
         (marker >= 0xCD && marker <= 0xCF);
}

// The default value is the answer for every failure of the walk; scanAt means something only when
// the verdict is kPresent or kMissing.
struct Walk {
  HuffmanTables verdict = HuffmanTables::kNotJpeg;
  std::size_t scanAt = 0;  // where the first scan's marker begins
};

// Steps from marker to marker by the segment lengths, without looking inside the segments. Running
// out of bytes or meeting something other than a marker gives kNotJpeg, even if tables were
// already seen.
Walk WalkToFirstScan(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage) {
    return {};
  }
  bool tables = false;
  std::size_t at = 2;
  while (at + 1 < jpeg.size()) {
    if (jpeg[at] != kMarker) return {};
    // Remembered before the fill bytes are skipped, so that an insertion goes ahead of them: for
    // FF FF DA at offset 100, scanAt is 100 and not 101.
    const std::size_t markerAt = at;
    while (at < jpeg.size() && jpeg[at] == kMarker) ++at;  // fill bytes
    if (at >= jpeg.size()) return {};
    const std::uint8_t marker = jpeg[at++];
    if (marker == kStartOfScan) {
      // Tables defined after this point, between later scans, do not count, as the first scan
      // could not use them.
      return {tables ? HuffmanTables::kPresent : HuffmanTables::kMissing,
              markerAt};
    }
    // One DHT segment is enough for kPresent; which tables it defines is not checked.
    if (marker == kDefineHuffmanTables || Arithmetic(marker)) tables = true;
    if (StandsAlone(marker)) continue;
    // Both length bytes must be there before they are read.
    if (at + 2 > jpeg.size()) return {};
    const std::size_t length = std::size_t{jpeg[at]} << 8 | jpeg[at + 1];
    // The length covers itself, so less than 2 is invalid; a length of 0 would leave `at` in place
    // and have the length bytes read as a marker.
    if (length < 2) return {};
    // Counted from the first length byte: 00 10 moves 16 bytes on, to the next marker. A length
    // that leads past the end is caught by the loop condition, and the walk ends as kNotJpeg.
    at += length;
  }
  return {};
}

}  // namespace

HuffmanTables FindHuffmanTables(std::span<const std::uint8_t> jpeg) {
  return WalkToFirstScan(jpeg).verdict;
}

std::vector<std::uint8_t> WithHuffmanTables(
    std::span<const std::uint8_t> jpeg) {
  const Walk walk = WalkToFirstScan(jpeg);
  // Data that is no JPEG takes this way too and is copied as it stands, so the caller always gets
  // a buffer of its own.
  if (walk.verdict != HuffmanTables::kMissing) {
    return {jpeg.begin(), jpeg.end()};
  }
  std::vector<std::uint8_t> out;
  out.reserve(jpeg.size() + kSegment.size());
  // Tables must be defined before the scan that uses them, and right before its marker is a
  // segment boundary, so no existing length needs changing.
  out.insert(out.end(), jpeg.begin(), jpeg.begin() + walk.scanAt);
  out.insert(out.end(), kSegment.begin(), kSegment.end());
  out.insert(out.end(), jpeg.begin() + walk.scanAt, jpeg.end());
  return out;
}

// The span refers to a constant with static lifetime, so it stays valid for as long as the program
// runs.
std::span<const std::uint8_t> StandardHuffmanSegment() { return kSegment; }

}  // namespace oculix::live
