#include "porthaven/request_path.h"

#include <cctype>

namespace porthaven {
namespace {

// Characters that have no business in a served name: separators of other
// systems, drive and stream markers, control characters.
bool IsForbiddenCharacter(unsigned char c) {
  return c == '\\' || c == ':' || c < 0x20 || c == 0x7f;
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
  // Files being written are renamed into place when complete; one left
  // behind by an interrupted write is never a version to show.
  // Any case: names on Windows are found in any case.
  std::string ending =
      decodedPath.size() >= 4 ? decodedPath.substr(decodedPath.size() - 4) : "";
  for (char& c : ending) c = static_cast<char>(std::tolower(c));
  const bool partial = ending == ".tmp";
  mapped.verdict =
      hidden || partial ? PathVerdict::kNotFound : PathVerdict::kFile;
  mapped.relative = decodedPath.substr(1);
  return mapped;
}

}  // namespace porthaven
