#include "settings/line_tokenizer.h"

#include <algorithm>

#include "settings/text_utils.h"
#include "text/ascii_text.h"

namespace oculix {

LineTokenizer::LineTokenizer() { ResetDelimiters(); }

void LineTokenizer::SetDelimiter(int32_t slot, char c) {
  if (InTable(slot, kDelimiterSlots)) delimiters[slot] = c;
}

void LineTokenizer::ResetDelimiters() {
  delimiters = {'\n', ',', '=', '(', ',', ')'};
  openQuotes[0] = '"';
  closeQuotes[0] = '"';
}

bool LineTokenizer::IsDelimiter(char c) const {
  return std::find(delimiters.begin(), delimiters.end(), c) != delimiters.end();
}

void LineTokenizer::TrimEnd(int32_t n) {
  if (!blanksIgnored) return;
  std::string& token = tokens[n];
  token.erase(token.find_last_not_of(text::kBlanks) + 1);
}

int32_t LineTokenizer::Parse(const std::string& line) {
  for (std::string& token : tokens) token.clear();  // keeps their storage
  tokens[0] = line;

  // Up to the first NUL, as a C string would end there.
  const std::size_t scanned =
      std::min({line.size(), line.find('\0'), kScanLimit});
  int32_t current = 1;
  bool quoted = false;
  for (std::size_t i = 0; i < scanned; ++i) {
    const char c = line[i];
    if (!quoted && c == openQuotes[0]) {
      // The quoted text starts a token of its own.
      quoted = true;
      TrimEnd(current);
      if (!tokens[current].empty()) ++current;
    } else if (quoted && c == closeQuotes[0]) {
      // Even an empty quoted section is a token.
      quoted = false;
      ++current;
    } else if (quoted || !IsDelimiter(c)) {
      // Blanks in front of a token are no part of it; those at its end go
      // when it ends.
      if (quoted || !blanksIgnored || !text::IsBlank(c) ||
          !tokens[current].empty()) {
        tokens[current].push_back(c);
      }
    } else if (!tokens[current].empty()) {
      TrimEnd(current);
      ++current;
    }
    // The slot count only grows, so slots 1 to 255 are final once it has
    // run past the table: what follows is dropped.
    if (current >= kTokenSlots) return kTokenSlots - 1;
  }
  // An unquoted last token; a closed quote left an empty one.
  if (!quoted) TrimEnd(current);
  return tokens[current].empty() ? current - 1 : current;
}

std::string LineTokenizer::TokenText(int32_t n) const {
  return InTable(n, kTokenSlots) ? tokens[n] : std::string();
}

int32_t LineTokenizer::TokenNumber(int32_t n) const {
  return InTable(n, kTokenSlots) ? DigitsToNumber(tokens[n]) : 0;
}

}  // namespace oculix
