#include "porthaven/validators.h"

#include <gtest/gtest.h>

namespace porthaven {
namespace {

const FileVersion kVersion{1234, 40000, 784111777, 500};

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
    EXPECT_EQ(IsNotModified(c.ifNoneMatch, c.ifModifiedSince, kVersion),
              c.notModified);
  }
}

}  // namespace
}  // namespace porthaven
