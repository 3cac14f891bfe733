#include "settings/text_utils.h"

namespace oculix {

std::string ToUpperCopy(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

int32_t DigitsToNumber(const std::string& text) {
  // Unsigned, so that long digit runs wrap instead of overflowing.
  uint32_t sum = 0;
  uint32_t weight = 1;
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    if (*it < '0' || *it > '9') continue;
    sum += static_cast<uint32_t>(*it - '0') * weight;
    weight *= 10u;
  }
  return static_cast<int32_t>(sum);
}

std::string TrimBlanks(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string Unquoted(const std::string& text) {
  const bool whole = text.size() >= 2 && text.front() == '"' &&
                     text.find('"', 1) == text.size() - 1;
  return whole ? text.substr(1, text.size() - 2) : text;
}

}  // namespace oculix
