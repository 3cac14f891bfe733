/*
 * Turns a raw request target into a decoded path. ParseTarget refuses raw control characters,
 * reduces an absolute URL to its origin form, splits off the query and only then decodes each
 * part. The result starts as kBad and is filled in only on success, so each early return is a
 * refusal with an empty path.
 */
#include "porthaven/request_target.h"

#include "text/ascii_text.h"

namespace porthaven {
namespace {

// Takes an unsigned char: as negative signed values, UTF-8 bytes from 0x80 up would count as below
// 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes %xx escapes; false on a broken escape or a control character.
bool Decode(const std::string& text, std::string* decoded) {
  decoded->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // Both digits must exist: in "/a%2" the '%' is at 2 and the size is 4, so 4 >= 4 refuses it.
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      c = static_cast<unsigned char>(high * 16 + low);
      // Skips the digits and never rereads the result, so "%252e" gives "%2e", not ".".
      i += 2;
    }
    if (IsControl(c)) return false;
    decoded->push_back(static_cast<char>(c));
  }
  return true;
}

}  // namespace

ParsedTarget ParseTarget(const std::string& raw) {
  ParsedTarget parsed;
  for (const char c : raw) {
    if (IsControl(static_cast<unsigned char>(c))) return parsed;
  }
  if (raw == "*") {
    parsed.form = TargetForm::kAsterisk;
    return parsed;
  }
  std::string originForm = raw;
  for (const char* scheme : {"http://", "https://"}) {
    if (oculix::text::StartsWithIgnoringCase(raw, scheme)) {
      const std::size_t authority = std::string(scheme).size();
      const std::size_t end = raw.find_first_of("/?", authority);
      if (end == authority) return parsed;  // no host
      originForm.assign(1, '/');
      if (end != std::string::npos) {
        originForm.append(raw, raw[end] == '/' ? end + 1 : end);
      }
      break;
    }
  }
  if (originForm.empty() || originForm[0] != '/') return parsed;
  const std::size_t question = originForm.find('?');
  std::string path;
  // Split before decoding, so an escaped "%3f" stays part of the path.
  if (!Decode(originForm.substr(0, question), &path)) return parsed;
  if (question != std::string::npos) {
    std::string query;
    // The decoded query is dropped; decoding it only finds bad escapes and control characters.
    if (!Decode(originForm.substr(question + 1), &query)) return parsed;
  }
  parsed.form = TargetForm::kPath;
  parsed.decodedPath = path;
  return parsed;
}

}  // namespace porthaven
