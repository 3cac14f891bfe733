#include "live/huffman_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "live/testing/webcam_jpeg.h"
#include "tests/support/jpeg_picture.h"
#include "tests/support/test_folder.h"

namespace oculix::live {
namespace {

using Bytes = std::vector<std::uint8_t>;

using live::testing::WithoutTables;

Bytes EncodedPicture() { return live::testing::EncodedPicture(48, 32, 7); }

// Walks the segments before the first scan and calls `each(marker, at,
// length)` for every one with a length.
template <typename Each>
void ForEachSegment(const Bytes& jpeg, Each each) {
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    each(jpeg[at + 1], at, length);
    at += 2 + length;
  }
}

// Every Huffman table of the segments before the first scan, by its class
// and number.
std::map<std::uint8_t, Bytes> TablesOf(const Bytes& jpeg) {
  std::map<std::uint8_t, Bytes> tables;
  ForEachSegment(
      jpeg, [&](std::uint8_t marker, std::size_t at, std::size_t length) {
        if (marker != 0xC4) return;
        std::size_t p = at + 4;
        while (p < at + 2 + length) {
          std::size_t symbols = 0;
          for (int i = 1; i <= 16; ++i) symbols += jpeg[p + i];
          tables[jpeg[p]] =
              Bytes(jpeg.begin() + p + 1, jpeg.begin() + p + 17 + symbols);
          p += 17 + symbols;
        }
      });
  return tables;
}

oculix::testing::Picture Decode(const Bytes& jpeg) {
  oculix::testing::TestFolder folder;
  std::ofstream(folder.path() + "/p.jpg", std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()),
             static_cast<std::streamsize>(jpeg.size()));
  return oculix::testing::DecodeJpeg(folder.path() + "/p.jpg");
}

TEST(HuffmanTablesTest, FindsWhetherTheTablesArePresent) {
  const Bytes encoded = EncodedPicture();
  const Bytes bare = WithoutTables(encoded);
  ASSERT_LT(bare.size(), encoded.size());
  Bytes arithmetic = bare;  // SOF0 turned into SOF9: needs no DHT
  ForEachSegment(arithmetic,
                 [&](std::uint8_t marker, std::size_t at, std::size_t) {
                   if (marker == 0xC0) arithmetic[at + 1] = 0xC9;
                 });
  Bytes filled = bare;  // fill bytes before the first marker after SOI
  filled.insert(filled.begin() + 2, {0xFF, 0xFF});
  Bytes longSegment = bare;  // the first segment runs past the end
  longSegment[4] = 0xFF;

  const struct {
    const char* name;
    Bytes jpeg;
    HuffmanTables expected;
  } cases[] = {
      {"libjpeg's own", encoded, HuffmanTables::kPresent},
      {"a webcam's, without DHT", bare, HuffmanTables::kMissing},
      {"arithmetic coding", arithmetic, HuffmanTables::kPresent},
      {"fill bytes", filled, HuffmanTables::kMissing},
      {"empty", {}, HuffmanTables::kNotJpeg},
      {"not a JPEG",
       {'G', 'I', 'F', '8', '9', 'a', 0, 0},
       HuffmanTables::kNotJpeg},
      {"cut before the scan", Bytes(bare.begin(), bare.begin() + 30),
       HuffmanTables::kNotJpeg},
      {"a segment past the end", longSegment, HuffmanTables::kNotJpeg},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindHuffmanTables(c.jpeg), c.expected) << c.name;
    if (c.expected != HuffmanTables::kMissing) {
      EXPECT_EQ(WithHuffmanTables(c.jpeg), c.jpeg)
          << c.name << ": passed through untouched";
    }
  }
}

TEST(HuffmanTablesTest, TheInsertedTablesAreLibjpegsStandardOnesAndDecode) {
  const Bytes encoded = EncodedPicture();
  const Bytes bare = WithoutTables(encoded);
  const Bytes mended = WithHuffmanTables(bare);

  EXPECT_EQ(FindHuffmanTables(mended), HuffmanTables::kPresent);
  EXPECT_EQ(mended.size(), bare.size() + StandardHuffmanSegment().size());
  // The same four tables, byte for byte, as libjpeg's.
  const auto ours = TablesOf(mended);
  EXPECT_EQ(ours.size(), 4u);
  EXPECT_EQ(ours, TablesOf(encoded));
  // Only the segment was added: what precedes and follows it is the
  // webcam's.
  EXPECT_TRUE(std::equal(bare.begin(), bare.begin() + 2, mended.begin()));
  EXPECT_TRUE(std::equal(bare.rbegin(), bare.rbegin() + 100, mended.rbegin()));

  const oculix::testing::Picture original = Decode(encoded);
  const oculix::testing::Picture decoded = Decode(mended);
  ASSERT_EQ(decoded.width, 48u);
  EXPECT_EQ(decoded.pixels, original.pixels);
}

}  // namespace
}  // namespace oculix::live
