// Feeds arbitrary bytes to what the server reads from a stranger's request
// line and Range header, and checks what the file lookup relies on: a
// served name never leaves the folder, never names a hidden or partial
// file, and a chosen byte range always lies inside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "porthaven/byte_ranges.h"
#include "porthaven/request_path.h"
#include "porthaven/request_target.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

void CheckServedName(const std::string& relative) {
  Check(!relative.empty());
  Check(relative.front() != '/');
  Check(!relative.ends_with(".tmp"));
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string_view segment(relative.data() + start, end - start);
    Check(segment != "." && segment != "..");
    Check(segment.empty() || segment.front() != '.');
    // Only a trailing slash leaves an empty segment ("folder/").
    Check(!segment.empty() || end == relative.size());
    start = end + 1;
  }
  for (const char c : relative) {
    Check(c != '\\' && c != ':' && !IsControl(static_cast<unsigned char>(c)));
  }
}

void CheckTarget(const std::string& raw) {
  const porthaven::ParsedTarget target = porthaven::ParseTarget(raw);
  if (target.form != porthaven::TargetForm::kPath) {
    Check(target.decodedPath.empty() ||
          target.form == porthaven::TargetForm::kAsterisk);
    return;
  }
  Check(!target.decodedPath.empty() && target.decodedPath.front() == '/');
  for (const char c : target.decodedPath) {
    Check(!IsControl(static_cast<unsigned char>(c)));
  }
  const porthaven::MappedPath mapped =
      porthaven::MapRequestPath(target.decodedPath);
  if (mapped.verdict == porthaven::PathVerdict::kFile) {
    CheckServedName(mapped.relative);
  }
}

void CheckRange(std::string_view header, std::uint64_t size) {
  const porthaven::RangeChoice choice = porthaven::ChooseRange(header, size);
  if (choice.kind == porthaven::RangeChoice::Kind::kPart) {
    Check(choice.length > 0);
    Check(choice.first < size);
    Check(choice.length <= size - choice.first);
  }
  const std::string text = porthaven::ContentRange(choice, size);
  for (const char c : text) Check(!IsControl(static_cast<unsigned char>(c)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckTarget(input);
  for (const std::uint64_t fileSize :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
        std::uint64_t{1} << 40, UINT64_MAX}) {
    CheckRange(input, fileSize);
  }
  return 0;
}
