// LineTokenizer: splits one line of text into numbered tokens at a small
// table of delimiter characters. One pair of double quotes protects
// delimiters inside a quoted section. Token 0 is always the whole line, so
// the first token of a line is token 1.
//
// An object is used by one thread at a time and shares nothing. It owns its
// tables for its whole life and is never copied.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace oculix {

class LineTokenizer final {
 public:
  static constexpr int32_t kTokenSlots = 256;
  static constexpr int32_t kDelimiterSlots = 6;
  // Of a longer line only this many characters are split; token 0 still
  // holds the whole line.
  static constexpr std::size_t kScanLimit = 2047;

  // All token slots empty; delimiters line feed , = ( , ) in slots 0 to 5.
  LineTokenizer();
  LineTokenizer(const LineTokenizer&) = delete;
  LineTokenizer& operator=(const LineTokenizer&) = delete;

  // Puts `c` into delimiter slot `slot` (0 to 5); other slots are ignored.
  void SetDelimiter(int32_t slot, char c);
  // Restores the default delimiters and the quote pair.
  void ResetDelimiters();
  // When set, blanks and tabs at the ends of a token outside quotes are no
  // part of it, as they are not around a delimiter: " a , b " splits into
  // "a" and "b", and a token of blanks alone is no token. Inside quotes
  // they stay. Off after creation; ResetDelimiters leaves it alone.
  void SetBlanksIgnored(bool ignored) { blanksIgnored = ignored; }

  // Splits `line` and returns its token count. Runs of delimiters make no
  // empty tokens; a quoted section always ends its token, so "" yields an
  // empty token; a quote never closed protects the rest of the line. A line
  // with more tokens than slots keeps its first 255 and returns 255.
  int32_t Parse(const std::string& line);

  // A copy of token slot `n`; empty above the token count and outside the
  // table.
  std::string TokenText(int32_t n) const;
  // DigitsToNumber of token slot `n`; 0 where TokenText is empty.
  int32_t TokenNumber(int32_t n) const;

 private:
  static bool InTable(int32_t index, int32_t size) {
    return index >= 0 && index < size;
  }
  bool IsDelimiter(char c) const;
  // Drops the blanks at the end of token `n` when they are ignored.
  void TrimEnd(int32_t n);

  std::array<std::string, kTokenSlots> tokens;
  std::array<char, kDelimiterSlots> delimiters{};
  std::array<char, 1> openQuotes{};
  std::array<char, 1> closeQuotes{};
  bool blanksIgnored = false;
};

}  // namespace oculix
