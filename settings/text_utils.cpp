/*
 * Reads digits with a weight that grows by ten per digit, and strips quotes by comparing
 * positions.
 */
#include "settings/text_utils.h"

namespace oculix {

int32_t DigitsToNumber(const std::string& text) {
  // Unsigned, so that long digit runs wrap instead of overflowing.
  uint32_t sum = 0;
  uint32_t weight = 1;
  // From the last digit, so "2.5" adds 5 * 1, then 2 * 10.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it < '0' || *it > '9') continue;
    sum += static_cast<uint32_t>(*it - '0') * weight;
    weight *= 10u;
  }
  return static_cast<int32_t>(sum);
}

std::string Unquoted(std::string_view text) {
  const bool whole = text.size() >= 2 && text.front() == '"' &&
                     text.find('"', 1) == text.size() - 1;
  return std::string(whole ? text.substr(1, text.size() - 2) : text);
}

}  // namespace oculix
