#include "porthaven/validators.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

const FileVersion kVersion{1234, 40000, 784111777, 500, 784111777, 900};
// Well after the version's last change.
constexpr std::time_t kLater = 784111777 + 60;

TEST(PorthavenValidatorsTest, HttpDateFormatsAndParsesBack) {
  EXPECT_EQ(HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
  for (const std::time_t t : {0L, 784111777L, 1700000000L, 4102444799L}) {
    EXPECT_EQ(ParseHttpDate(HttpDate(t)), t);
  }
  for (const std::string bad :
       {"", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
        "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Xyz 1994 08:49:37 GMT",
        "Sun, 06 Nov 1994 25:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 GMT x"}) {
    EXPECT_FALSE(ParseHttpDate(bad)) << bad;
  }
}

TEST(PorthavenValidatorsTest, EntityTagChangesWithEveryPartOfTheVersion) {
  const std::string tag = EntityTag(kVersion);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  FileVersion other = kVersion;
  other.inode += 1;
  EXPECT_NE(EntityTag(other), tag);
  other = kVersion;
  other.size += 1;
  EXPECT_NE(EntityTag(other), tag);
  other = kVersion;
  other.modifiedSeconds += 1;
  EXPECT_NE(EntityTag(other), tag);
  other = kVersion;
  other.modifiedNanoseconds += 1;
  EXPECT_NE(EntityTag(other), tag);
  // Rewritten in place with its old size and date put back.
  other = kVersion;
  other.changedNanoseconds += 1;
  EXPECT_NE(EntityTag(other), tag);
}

// The date served is the last change of any kind, and none while that
// second lasts: a client may hold a date only once no other version can
// share it.
TEST(PorthavenValidatorsTest, LastModifiedIsTheLastChangeOnceItsSecondIsOver) {
  FileVersion renamedIn = kVersion;
  renamedIn.changedSeconds = kVersion.modifiedSeconds + 5;
  const struct {
    const char* name;
    FileVersion version;
    std::time_t now;
    std::optional<std::time_t> date;
  } cases[] = {
      {"settled", kVersion, kLater, kVersion.modifiedSeconds},
      {"within its second", kVersion, kVersion.modifiedSeconds, std::nullopt},
      {"the next second", kVersion, kVersion.modifiedSeconds + 1,
       kVersion.modifiedSeconds},
      {"renamed in with an older date", renamedIn, kLater,
       renamedIn.changedSeconds},
      {"dated in the future", kVersion, kVersion.modifiedSeconds - 10,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LastModified(c.version, c.now), c.date);
  }
}

TEST(PorthavenValidatorsTest, DecidesNotModified) {
  const std::string tag = EntityTag(kVersion);
  const std::string same = HttpDate(kVersion.modifiedSeconds);
  const std::string later = HttpDate(kVersion.modifiedSeconds + 1);
  const std::string earlier = HttpDate(kVersion.modifiedSeconds - 1);
  const std::string weak = "W/" + tag;
  const std::string list = "\"a\", " + tag + " ,\"b\"";
  const struct {
    const char* ifNoneMatch;
    const char* ifModifiedSince;
    bool notModified;
  } cases[] = {
      {nullptr, nullptr, false},
      {tag.c_str(), nullptr, true},
      {weak.c_str(), nullptr, true},
      {list.c_str(), nullptr, true},
      {"*", nullptr, true},
      {"\"other\"", nullptr, false},
      {"", nullptr, false},
      // The entity tag decides alone: an old tag with a date that would
      // pass is a changed file.
      {"\"other\"", later.c_str(), false},
      {tag.c_str(), earlier.c_str(), true},
      {nullptr, same.c_str(), true},
      {nullptr, later.c_str(), true},
      {nullptr, earlier.c_str(), false},
      {nullptr, "yesterday", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ifNoneMatch ? c.ifNoneMatch : "-") + " | " +
                 (c.ifModifiedSince ? c.ifModifiedSince : "-"));
    EXPECT_EQ(IsNotModified(c.ifNoneMatch, c.ifModifiedSince, kVersion, kLater),
              c.notModified);
  }
}

// If-Modified-Since alone: a version put in place within the same second,
// or renamed in with an older date, is never "not modified".
TEST(PorthavenValidatorsTest, DateAloneNeverHidesANewVersion) {
  const std::string held = HttpDate(kVersion.modifiedSeconds);
  FileVersion sameSecond = kVersion;
  sameSecond.inode += 1;
  sameSecond.changedNanoseconds += 300;
  FileVersion olderDate = kVersion;
  olderDate.inode += 1;
  olderDate.modifiedSeconds -= 3600;
  olderDate.changedSeconds += 2;
  const struct {
    const char* name;
    FileVersion version;
    std::time_t now;
    bool notModified;
  } cases[] = {
      {"unchanged", kVersion, kLater, true},
      // Asked within the second of the change: the date is not firm yet.
      {"same second, asked at once", sameSecond, kVersion.modifiedSeconds,
       false},
      {"renamed in with an older date", olderDate, kLater, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsNotModified(nullptr, held.c_str(), c.version, c.now),
              c.notModified);
  }
}

// If-Range: a part only for the very version the client holds; any other
// validator, or one that cannot tell versions apart, gets the whole file.
TEST(PorthavenValidatorsTest, IfRangeHoldsOnlyForThisVersion) {
  const std::string tag = EntityTag(kVersion);
  const std::string padded = "  " + tag + " ";
  const std::string weak = "W/" + tag;
  const std::string list = "\"a\", " + tag;
  const std::string date = HttpDate(kVersion.modifiedSeconds);
  const std::string later = HttpDate(kVersion.modifiedSeconds + 1);
  const std::string earlier = HttpDate(kVersion.modifiedSeconds - 1);
  FileVersion replaced = kVersion;
  replaced.inode += 1;
  replaced.changedNanoseconds += 300;
  const struct {
    const char* name;
    const char* ifRange;
    FileVersion version;
    std::time_t now;
    bool holds;
  } cases[] = {
      {"absent", nullptr, kVersion, kLater, true},
      {"its tag", tag.c_str(), kVersion, kLater, true},
      {"its tag with blanks", padded.c_str(), kVersion, kLater, true},
      {"its tag made weak", weak.c_str(), kVersion, kLater, false},
      {"a list", list.c_str(), kVersion, kLater, false},
      {"another tag", "\"other\"", kVersion, kLater, false},
      {"the old tag of a replaced file", tag.c_str(), replaced, kLater, false},
      {"its date", date.c_str(), kVersion, kLater, true},
      // Dates match exactly or not at all.
      {"a later date", later.c_str(), kVersion, kLater, false},
      {"an earlier date", earlier.c_str(), kVersion, kLater, false},
      // Within the second of the change another version may share the
      // date: it is not served, and not honoured.
      {"its date within its second", date.c_str(), kVersion,
       kVersion.modifiedSeconds, false},
      {"not a validator", "yesterday", kVersion, kLater, false},
      {"empty", "", kVersion, kLater, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IfRangeHolds(c.ifRange, c.version, c.now), c.holds);
  }
}

}  // namespace
}  // namespace porthaven
