/*
 * Runs both helpers over tables of input and expected result, a row at a time. The checks are
 * EXPECT_EQ, so a wrong row does not hide the ones after it, and the failing text is printed
 * between quotes so that blanks and empty text show.
 */
#include "settings/text_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oculix {
namespace {

TEST(TextUtilsTest, DigitsToNumberReadsAllDigitsAsOneNumber) {
  struct Case {
    std::string text;
    int32_t number;
  };
  const std::vector<Case> cases = {
      {" 5000", 5000},
      {"-5", 5},
      {"2.5", 25},
      {"12a3", 123},
      {"320x240", 320240},
      {"", 0},
      {"OFF", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      // The sum and the weight wrap modulo 2^32.
      {"2147483648", -2147483647 - 1},
      {"4294967295", -1},
      {"4294967296", 0},
      {"4294972296", 5000},
      {"10000000000", 1410065408},
      // Weights from 10^32 up are multiples of 2^32: the 1 adds nothing.
      {"1" + std::string(32, '0') + "7", 7},
      {std::string(40, '9'), -1},  // 10^40 - 1 = -1 modulo 2^32
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DigitsToNumber(c.text), c.number) << '"' << c.text << '"';
  }
}

TEST(TextUtilsTest, UnquotedDropsOnlyQuotesThatEncloseTheWholeText) {
  struct Case {
    std::string text;
    std::string unquoted;
  };
  // In "\"a\" \"b\"" the first quote after the opening one is at index 2, not at the last index 6,
  // so nothing is dropped; a lone quote is too short to enclose anything.
  const std::vector<Case> cases = {
      {"\"touch a,b\"", "touch a,b"},
      {"\" a \"", " a "},
      {"\"\"", ""},
      {"plain", "plain"},
      {"\"a\" \"b\"", "\"a\" \"b\""},
      {"\"a\" && b", "\"a\" && b"},
      {"a \"b\"", "a \"b\""},
      {"\"", "\""},
      {"\"open", "\"open"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Unquoted(c.text), c.unquoted) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace oculix
