/*
 * Goes through the headers once, returning at the first bad name or conflicting length; a length
 * beside Transfer-Encoding is judged after the loop, as the two may come in either order.
 */
#include "porthaven/request_framing.h"

#include <optional>

#include "text/ascii_text.h"

namespace porthaven {

using oculix::text::EqualsIgnoringCase;

bool IsAmbiguous(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::optional<std::string> length;
  bool transferEncoding = false;
  for (const auto& [name, value] : headers) {
    if (name.empty() || name.find_first_of(" \t") != std::string::npos) {
      return true;
    }
    if (EqualsIgnoringCase(name, "transfer-encoding")) transferEncoding = true;
    if (!EqualsIgnoringCase(name, "content-length")) continue;
    // A list ("5, 7") is one more way of saying two lengths.
    const std::string trimmed(oculix::text::TrimBlanks(value));
    if (trimmed.find(',') != std::string::npos) return true;
    // Lengths compare as text: "5" twice passes, while "5" and "05" conflict.
    if (length && *length != trimmed) return true;
    length = trimmed;
  }
  return length.has_value() && transferEncoding;
}

}  // namespace porthaven
