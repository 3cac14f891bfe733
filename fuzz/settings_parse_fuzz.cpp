// Splits arbitrary bytes as one line, with the default delimiters and with
// those of the settings step, and checks what the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/line_tokenizer.h"

namespace {

using oculix::LineTokenizer;

void Check(bool condition) {
  if (!condition) std::abort();
}

void SplitAndCheck(LineTokenizer& tokenizer, const std::string& line) {
  const int32_t count = tokenizer.Parse(line);
  Check(count >= 0 && count < LineTokenizer::kTokenSlots);
  Check(tokenizer.TokenText(0) == line);
  std::size_t stored = 0;
  for (int32_t n = 1; n < LineTokenizer::kTokenSlots; ++n) {
    const std::string token = tokenizer.TokenText(n);
    // Slots above the count are empty, whatever the line before held.
    if (n > count) Check(token.empty());
    // Quotes are never stored, and the scan ends at a NUL.
    Check(token.find('"') == std::string::npos);
    Check(token.find('\0') == std::string::npos);
    stored += token.size();
    (void)tokenizer.TokenNumber(n);
  }
  Check(stored <= LineTokenizer::kScanLimit);
  Check(tokenizer.TokenText(LineTokenizer::kTokenSlots).empty());
}

// Reused across inputs, as the settings step reuses one for all lines.
struct Tokenizers {
  Tokenizers() {
    settings.SetDelimiter(0, ',');
    settings.SetDelimiter(1, '(');
    settings.SetDelimiter(2, ',');
    settings.SetDelimiter(3, ')');
    settings.SetDelimiter(4, '\n');
  }
  LineTokenizer defaults;
  LineTokenizer settings;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Tokenizers tokenizers;
  const std::string line(reinterpret_cast<const char*>(data), size);
  SplitAndCheck(tokenizers.defaults, line);
  SplitAndCheck(tokenizers.settings, line);
  return 0;
}
