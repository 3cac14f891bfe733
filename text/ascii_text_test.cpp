/*
 * Checks trimming, case folding and case-blind comparison on tables and single calls, mostly at
 * the edges: blank or empty text, bytes above ASCII, and the neighbours of the letter ranges.
 */
#include "text/ascii_text.h"

#include <gtest/gtest.h>

namespace oculix::text {
namespace {

TEST(AsciiText, TrimsOnlyTheGivenBlanksAtTheEnds) {
  struct Case {
    std::string_view text, blanks, trimmed;
  };
  const Case cases[] = {
      {" \tvalue \t", kBlanks, "value"},
      {"a b", kBlanks, "a b"},
      {" \t ", kBlanks, ""},
      {"", kBlanks, ""},
      {"value\r", kBlanks, "value\r"},
      {"value \r", " \t\r", "value"},
      {"\nvalue", kBlanks, "\nvalue"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TrimBlanks(c.text, c.blanks), c.trimmed) << c.text;
  }
}

TEST(AsciiText, CaseFoldsAsciiLettersAndNothingElse) {
  EXPECT_EQ(AsciiLower("Content-TYPE: Multipart/X"),
            "content-type: multipart/x");
  // Bytes above ASCII (UTF-8, Latin-1) pass unchanged whatever the locale.
  EXPECT_EQ(AsciiLower("\xC3\x89T\xC9"), "\xC3\x89t\xC9");
  // The two bytes are one accented letter's cases in Latin-1, so a locale-aware comparison could
  // call them equal. "http" is shorter than the prefix, which has to give false.
  EXPECT_TRUE(EqualsIgnoringCase("DEMO", "demo"));
  EXPECT_FALSE(EqualsIgnoringCase("demo", "demos"));
  EXPECT_FALSE(EqualsIgnoringCase("\xC9", "\xE9"));
  EXPECT_TRUE(StartsWithIgnoringCase("HTTPS://cam", "https://"));
  EXPECT_FALSE(StartsWithIgnoringCase("http", "https://"));
}

TEST(AsciiText, UpperCaseChangesOnlyLettersAToZ) {
  struct Case {
    std::string text, upper;
  };
  // The characters ` { @ [ sit just outside a-z and A-Z and catch a range that is off by one. The
  // explicit length 3 keeps the text beyond its zero byte.
  const Case cases[] = {
      {"Off", "OFF"},
      {"videosize(320,240)", "VIDEOSIZE(320,240)"},
      {"az AZ 09 `{@[ \t\r", "AZ AZ 09 `{@[ \t\r"},
      {"\xe4\xf6\xfc\xff\x80", "\xe4\xf6\xfc\xff\x80"},
      {std::string("a\0b", 3), std::string("A\0B", 3)},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AsciiUpper(c.text), c.upper) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace oculix::text
