/*
 * Pins down how a LineTokenizer cuts a line: Parse splits the text and returns the number of
 * tokens, then TokenText and TokenNumber read them by index, with the whole line at 0 and the
 * tokens from 1. Each test builds its own tokenizer and sets delimiters and the blank rule before
 * the Parse they should affect. The larger tests walk a table of cases, and SCOPED_TRACE names the
 * case in a failure.
 */
#include "settings/line_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oculix {
namespace {

// The delimiter set of the settings step: comma, parentheses, line feed.
void UseSettingsDelimiters(LineTokenizer& tokenizer) {
  tokenizer.SetDelimiter(0, ',');
  tokenizer.SetDelimiter(1, '(');
  tokenizer.SetDelimiter(2, ',');
  tokenizer.SetDelimiter(3, ')');
  tokenizer.SetDelimiter(4, '\n');
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

struct LineCase {
  const char* name;
  std::string line;
  // False keeps the built-in table, where an equals sign splits too: REFRESHTIME=5000 is then two
  // tokens, not one.
  bool settingsDelimiters;
  int32_t count;
  std::vector<std::string> tokens;  // tokens 1 to count
};

TEST(LineTokenizerTest, SplitsLinesIntoTokens) {
  const std::string longLine = Repeat("x", 3000);
  const std::vector<LineCase> cases = {
      {"key and two values",
       "VIDEOSIZE(320,240)",
       true,
       3,
       {"VIDEOSIZE", "320", "240"}},
      {"blank stays in value", "SOUND, OFF", true, 2, {"SOUND", " OFF"}},
      {"runs of delimiters", ",,LOCK,,", true, 1, {"LOCK"}},
      {"equals is no delimiter here",
       "REFRESHTIME=5000",
       true,
       1,
       {"REFRESHTIME=5000"}},
      {"equals splits by default",
       "REFRESHTIME=5000",
       false,
       2,
       {"REFRESHTIME", "5000"}},
      {"empty quotes make an empty token",
       "KEY,\"\",X",
       true,
       3,
       {"KEY", "", "X"}},
      {"quotes protect delimiters",
       "ONLOCKEXECUTE(\"a,b\")",
       true,
       2,
       {"ONLOCKEXECUTE", "a,b"}},
      {"quoted section is a token of its own",
       "ab\"cd\"ef",
       true,
       3,
       {"ab", "cd", "ef"}},
      {"unclosed quote runs to the end", "A,\"b,c", true, 2, {"A", "b,c"}},
      {"quoted key", "\"LOCK\"", true, 1, {"LOCK"}},
      {"only empty quotes", "\"\"", true, 1, {""}},
      {"blanks tabs and CR are ordinary", " A\tB\r", true, 1, {" A\tB\r"}},
      {"line feed is a delimiter", "A\nB", true, 2, {"A", "B"}},
      {"empty line", "", true, 0, {}},
      {"scan stops at NUL", std::string("A,B\0,C", 6), true, 2, {"A", "B"}},
      {"scan capped at 2047", longLine, true, 1, {longLine.substr(0, 2047)}},
      {"delimiter beyond the cap is not seen",
       Repeat("y", 2047) + ",z",
       true,
       1,
       {Repeat("y", 2047)}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    LineTokenizer tokenizer;
    if (c.settingsDelimiters) UseSettingsDelimiters(tokenizer);
    // ASSERT leaves the whole test at the first wrong count, since comparing token texts after a
    // wrong split would say little.
    ASSERT_EQ(tokenizer.Parse(c.line), c.count);
    // Slot 0 is held to neither the cap nor a NUL: it gives back all 3000 characters of the long
    // line and all six bytes of the line with a NUL.
    EXPECT_EQ(tokenizer.TokenText(0), c.line);
    for (int32_t n = 1; n <= c.count; ++n) {
      EXPECT_EQ(tokenizer.TokenText(n), c.tokens[n - 1]) << "token " << n;
    }
    // Unused slots must read empty up to the table's end; ASSERT stops at the first bad one
    // instead of reporting each.
    for (int32_t n = c.count + 1; n < LineTokenizer::kTokenSlots; ++n) {
      ASSERT_EQ(tokenizer.TokenText(n), "") << "token " << n;
    }
  }
}

TEST(LineTokenizerTest, DropsBlanksAtTheEndsOfTokensWhenAsked) {
  struct Case {
    std::string line;
    int32_t count;
    std::vector<std::string> tokens;  // tokens 1 to count
  };
  const std::vector<Case> cases = {
      {"SOUND, OFF", 2, {"SOUND", "OFF"}},
      {" \tPORTHAVEN ( 127.0.0.1 ,\t8080\t) ",
       3,
       {"PORTHAVEN", "127.0.0.1", "8080"}},
      {"A b , c\td", 2, {"A b", "c\td"}},
      // Blanks alone make no token, as a run of delimiters makes none.
      {"KEY, ,\t, X", 2, {"KEY", "X"}},
      {"KEY(  )", 1, {"KEY"}},
      // Quotes keep what they hold, blanks too; blanks outside them go.
      {"KEY( \"a,b\" , \" c \" )", 3, {"KEY", "a,b", " c "}},
      {"KEY( \"\" ,X)", 3, {"KEY", "", "X"}},
      {"ab \"cd\" ef", 3, {"ab", "cd", "ef"}},
      {"A, \" b,c ", 2, {"A", " b,c "}},
      {"  ", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    LineTokenizer tokenizer;
    UseSettingsDelimiters(tokenizer);
    // Off unless asked for: the test above expects " OFF" with its blank from the same "SOUND,
    // OFF".
    tokenizer.SetBlanksIgnored(true);
    ASSERT_EQ(tokenizer.Parse(c.line), c.count);
    for (int32_t n = 1; n <= c.count; ++n) {
      EXPECT_EQ(tokenizer.TokenText(n), c.tokens[n - 1]) << "token " << n;
    }
    EXPECT_EQ(tokenizer.TokenText(c.count + 1), "");
  }
}

TEST(LineTokenizerTest, ReadsTokensAsNumbers) {
  LineTokenizer tokenizer;
  UseSettingsDelimiters(tokenizer);
  ASSERT_EQ(tokenizer.Parse("VIDEOSIZE(320x240,-2.5)"), 3);
  // A token without digits reads as 0.
  EXPECT_EQ(tokenizer.TokenNumber(1), 0);
  // The x is no delimiter, so 320x240 is one token, and its digits run together.
  EXPECT_EQ(tokenizer.TokenNumber(2), 320240);
  // Sign and point are skipped: -2.5 leaves 2 and 5, read as 25.
  EXPECT_EQ(tokenizer.TokenNumber(3), 25);
  EXPECT_EQ(tokenizer.TokenNumber(4), 0);  // the line has no fourth token
}

TEST(LineTokenizerTest, SecondLineLeavesNothingOfTheFirst) {
  LineTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Parse("A,B,C,\"D\""), 4);
  ASSERT_EQ(tokenizer.Parse("E"), 1);
  EXPECT_EQ(tokenizer.TokenText(0), "E");
  EXPECT_EQ(tokenizer.TokenText(1), "E");
  // Slots 2 to 4 held B, C and D, which would still show if Parse did not clear them.
  for (int32_t n = 2; n <= 4; ++n) EXPECT_EQ(tokenizer.TokenText(n), "");
}

// Up to 1024 tokens fit in the scanned part of a line, but only 255 slots:
// the first 255 are kept and nothing is written past the table (the
// sanitizer build would see it).
TEST(LineTokenizerTest, KeepsTheFirst255TokensOfACrowdedLine) {
  struct Crowd {
    const char* name;
    std::string line;
    // Text of the last slot kept. In "1022 quoted and bare" the odd tokens are a and the even ones
    // b, so the 255th is a; in "256th dropped" the b is left out.
    std::string token255;
  };
  const std::vector<Crowd> crowds = {
      {"1024 by commas", Repeat("a,", 1023) + "a", "a"},
      {"1023 empty quoted", Repeat("\"\"", 1023), ""},
      {"1022 quoted and bare", Repeat("a\"b\"", 511), "a"},
      {"exactly 255", Repeat("a,", 254) + "a", "a"},
      {"256th dropped", Repeat("a,", 255) + "b", "a"},
  };
  for (const Crowd& crowd : crowds) {
    SCOPED_TRACE(crowd.name);
    LineTokenizer tokenizer;
    // Parse returns the number of tokens kept, not of those found: 1024 in the first case still
    // give 255.
    EXPECT_EQ(tokenizer.Parse(crowd.line), 255);
    EXPECT_EQ(tokenizer.TokenText(0), crowd.line);
    EXPECT_EQ(tokenizer.TokenText(255), crowd.token255);
  }
}

TEST(LineTokenizerTest, OutOfTableIndexesReadEmptyAndChangeNothing) {
  LineTokenizer tokenizer;
  tokenizer.Parse("A,B");
  tokenizer.SetDelimiter(6, 'A');
  tokenizer.SetDelimiter(-1, 'A');
  EXPECT_EQ(tokenizer.TokenText(256), "");
  EXPECT_EQ(tokenizer.TokenText(-1), "");
  EXPECT_EQ(tokenizer.TokenNumber(1000), 0);
  // If it had, BAB would give two tokens, B and B.
  EXPECT_EQ(tokenizer.Parse("BAB"), 1);  // 'A' did not become a delimiter
}

TEST(LineTokenizerTest, ResetDelimitersRestoresTheDefaults) {
  LineTokenizer tokenizer;
  // The defaults: line feed , = ( , ) split; a blank does not.
  EXPECT_EQ(tokenizer.Parse("A=B(C)D,E\nF G"), 6);
  UseSettingsDelimiters(tokenizer);
  // UseSettingsDelimiters fills slots 0 to 4; this changes slot 5 as well, so the reset has to
  // restore that one too.
  tokenizer.SetDelimiter(5, ' ');
  EXPECT_EQ(tokenizer.Parse("A=B C"), 2);
  EXPECT_EQ(tokenizer.TokenText(1), "A=B");
  tokenizer.ResetDelimiters();
  EXPECT_EQ(tokenizer.Parse("A=B(C)D,E\nF G"), 6);
  EXPECT_EQ(tokenizer.TokenText(6), "F G");
  // The count is 2 under both tables, so the token texts tell which one was used: A=B and C before
  // the reset, A and B C after it.
  EXPECT_EQ(tokenizer.Parse("A=B C"), 2);
  EXPECT_EQ(tokenizer.TokenText(1), "A");
  EXPECT_EQ(tokenizer.TokenText(2), "B C");
}

}  // namespace
}  // namespace oculix
