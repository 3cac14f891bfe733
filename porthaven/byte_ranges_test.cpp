#include "porthaven/byte_ranges.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

using Kind = RangeChoice::Kind;

TEST(PorthavenByteRangesTest, ChoosesThePartOfAThousandBytes) {
  const struct {
    const char* header;
    Kind kind;
    std::uint64_t first;
    std::uint64_t length;
  } cases[] = {
      {"bytes=0-499", Kind::kPart, 0, 500},
      {"bytes=500-", Kind::kPart, 500, 500},
      {"bytes=-500", Kind::kPart, 500, 500},
      {"bytes=999-999", Kind::kPart, 999, 1},
      {"bytes=0-", Kind::kPart, 0, 1000},
      // Ends past the file's end are cut to it; so are long suffixes.
      {"bytes=900-5000", Kind::kPart, 900, 100},
      {"bytes=-2000", Kind::kPart, 0, 1000},
      {"bytes=0-99999999999999999999999", Kind::kPart, 0, 1000},
      {"bytes=-99999999999999999999999", Kind::kPart, 0, 1000},
      // The unit is case-insensitive; blanks and empty elements of the
      // list mean nothing.
      {"BYTES=10-19", Kind::kPart, 10, 10},
      {"bytes= 10-19 ,", Kind::kPart, 10, 10},
      {"bytes=,10-19, ,20-29", Kind::kPart, 10, 20},
      // Overlapping and adjacent ranges, in any order, are one part.
      {"bytes=0-99,50-149", Kind::kPart, 0, 150},
      {"bytes=100-199,0-99", Kind::kPart, 0, 200},
      {"bytes=200-,-900", Kind::kPart, 100, 900},
      {"bytes=10-19,12-15,10-19", Kind::kPart, 10, 10},
      // Ranges past the end are dropped when another one is in the file.
      {"bytes=0-9,5000-", Kind::kPart, 0, 10},
      // Parts that stay apart: the whole file.
      {"bytes=0-0,-1", Kind::kWhole, 0, 0},
      {"bytes=0-9,20-29", Kind::kWhole, 0, 0},
      {"bytes=0-9,11-", Kind::kWhole, 0, 0},
      // Nothing in the file.
      {"bytes=1000-", Kind::kUnsatisfiable, 0, 0},
      {"bytes=1000-1000", Kind::kUnsatisfiable, 0, 0},
      {"bytes=-0", Kind::kUnsatisfiable, 0, 0},
      {"bytes=1000-,2000-3000,-0", Kind::kUnsatisfiable, 0, 0},
      {"bytes=99999999999999999999999-", Kind::kUnsatisfiable, 0, 0},
      // Unreadable headers are ignored.
      {"bytes=9-0", Kind::kWhole, 0, 0},
      {"bytes=0-9,9-0", Kind::kWhole, 0, 0},
      {"bytes=0-9,x", Kind::kWhole, 0, 0},
      {"bytes=abc", Kind::kWhole, 0, 0},
      {"bytes=0-9x", Kind::kWhole, 0, 0},
      {"bytes=0 -9", Kind::kWhole, 0, 0},
      {"bytes=--5", Kind::kWhole, 0, 0},
      {"bytes=+5-9", Kind::kWhole, 0, 0},
      {"bytes=-", Kind::kWhole, 0, 0},
      {"bytes=", Kind::kWhole, 0, 0},
      {"bytes=,", Kind::kWhole, 0, 0},
      {"bytes", Kind::kWhole, 0, 0},
      {"bytes 0-9", Kind::kWhole, 0, 0},
      {"bytes =0-9", Kind::kWhole, 0, 0},
      {"items=0-9", Kind::kWhole, 0, 0},
      {"", Kind::kWhole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const RangeChoice choice = ChooseRange(c.header, 1000);
    EXPECT_EQ(choice.kind, c.kind);
    if (c.kind == Kind::kPart) {
      EXPECT_EQ(choice.first, c.first);
      EXPECT_EQ(choice.length, c.length);
    }
  }
}

TEST(PorthavenByteRangesTest, TinyFiles) {
  // An empty file has no byte to name: the header is ignored.
  EXPECT_EQ(ChooseRange("bytes=0-", 0).kind, Kind::kWhole);
  EXPECT_EQ(ChooseRange("bytes=-5", 0).kind, Kind::kWhole);
  const RangeChoice last = ChooseRange("bytes=-5", 1);
  EXPECT_EQ(last.kind, Kind::kPart);
  EXPECT_EQ(last.first, 0u);
  EXPECT_EQ(last.length, 1u);
  EXPECT_EQ(ChooseRange("bytes=1-", 1).kind, Kind::kUnsatisfiable);
}

TEST(PorthavenByteRangesTest, ContentRangeNamesThePartOrTheSize) {
  EXPECT_EQ(ContentRange(ChooseRange("bytes=-500", 1234), 1234),
            "bytes 734-1233/1234");
  EXPECT_EQ(ContentRange(ChooseRange("bytes=0-0", 1234), 1234),
            "bytes 0-0/1234");
  EXPECT_EQ(ContentRange(ChooseRange("bytes=2000-", 1234), 1234),
            "bytes */1234");
}

}  // namespace
}  // namespace porthaven
