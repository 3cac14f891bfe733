#include "porthaven/request_path.h"

#include <cctype>

#include "text/ascii_text.h"

namespace porthaven {
namespace {

// Characters that have no business in a served name: separators of other
// systems, drive and stream markers, control characters.
bool IsForbiddenCharacter(unsigned char c) {
  return c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
}

// Files are written under a temporary name and renamed into place when
// complete: "name.tmp", or "name.tmp-PID" for copies. One left behind by an
// interrupted write is never a version to show. Any case: names on Windows
// are found in any case.
bool IsPartialName(const std::string& path) {
  const std::string lower = oculix::text::AsciiLower(path);
  if (lower.ends_with(".tmp")) return true;
  const std::size_t dash = lower.rfind(".tmp-");
  if (dash == std::string::npos || dash + 5 == lower.size()) return false;
  for (std::size_t i = dash + 5; i < lower.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return false;
  }
  return true;
}

}  // namespace

MappedPath MapRequestPath(const std::string& decodedPath) {
  MappedPath mapped;
  if (decodedPath.empty() || decodedPath[0] != '/') return mapped;
  if (decodedPath == "/") {
    mapped.verdict = PathVerdict::kFile;
    mapped.relative = "index.html";
    return mapped;
  }
  for (const char c : decodedPath) {
    if (IsForbiddenCharacter(static_cast<unsigned char>(c))) return mapped;
  }
  // Walk the segments after the leading '/'. An empty segment is allowed only
  // at the very end ("/folder/"), where the folder check refuses it later.
  bool hidden = false;
  std::size_t start = 1;
  while (start <= decodedPath.size()) {
    std::size_t end = decodedPath.find('/', start);
    if (end == std::string::npos) end = decodedPath.size();
    const std::string segment = decodedPath.substr(start, end - start);
    const bool last = end == decodedPath.size();
    if (segment.empty() && !last) return mapped;  // "//x": absolute in disguise
    if (segment == "." || segment == "..") return mapped;
    if (!segment.empty() && segment[0] == '.') hidden = true;
    start = end + 1;
  }
  const bool partial = IsPartialName(decodedPath);
  mapped.verdict =
      hidden || partial ? PathVerdict::kNotFound : PathVerdict::kFile;
  mapped.relative = decodedPath.substr(1);
  return mapped;
}

}  // namespace porthaven
