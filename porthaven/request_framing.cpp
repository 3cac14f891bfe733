#include "porthaven/request_framing.h"

#include <optional>

namespace porthaven {
namespace {

bool EqualNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i] != '\0'; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

bool IsAmbiguous(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string> length;
  bool transferEncoding = false;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
      return true;
    }
    if (EqualNoCase(name, "transfer-encoding")) transferEncoding = true;
    if (!EqualNoCase(name, "content-length")) continue;
    // A list ("5, 7") is one more way of saying two lengths.
    const std::string trimmed = Trimmed(value);
    if (trimmed.find(',') != std::string::npos) return true;
    if (length && *length != trimmed) return true;
    length = trimmed;
  }
  return length.has_value() && transferEncoding;
}

}  // namespace porthaven
