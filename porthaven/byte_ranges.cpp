#include "porthaven/byte_ranges.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "text/ascii_text.h"

namespace porthaven {
namespace {

constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();

// One range of the header, as written: "first-last", "first-" or "-suffix".
struct Spec {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;  // the suffix length when no first
};

// Inclusive byte positions within the file.
struct Span {
  std::uint64_t first;
  std::uint64_t last;
};

// Digits only; a number beyond 64 bits reads as the largest one, which
// lies past the end of any file.
std::optional<std::uint64_t> Number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    value = value > (kHuge - digit) / 10 ? kHuge : value * 10 + digit;
  }
  return value;
}

std::optional<Spec> ReadSpec(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view before = text.substr(0, dash);
  const std::string_view after = text.substr(dash + 1);
  Spec spec;
  if (before.empty()) {
    spec.last = Number(after);
    if (!spec.last) return std::nullopt;
    return spec;
  }
  spec.first = Number(before);
  if (!spec.first) return std::nullopt;
  if (!after.empty()) {
    spec.last = Number(after);
    if (!spec.last || *spec.last < *spec.first) return std::nullopt;
  }
  return spec;
}

bool IsBytesUnit(std::string_view unit) {
  constexpr std::string_view kBytes = "bytes";
  return unit.size() == kBytes.size() &&
         std::equal(unit.begin(), unit.end(), kBytes.begin(),
                    [](char a, char b) {
                      return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
                    });
}

// Every range of a readable header; nothing when the header cannot be read.
std::optional<std::vector<Spec>> ReadHeader(std::string_view header) {
  const std::size_t equals = header.find('=');
  if (equals == std::string_view::npos ||
      !IsBytesUnit(header.substr(0, equals))) {
    return std::nullopt;
  }
  std::string_view list = header.substr(equals + 1);
  std::vector<Spec> specs;
  while (true) {
    const std::size_t comma = list.find(',');
    // Empty elements of a list are allowed and mean nothing.
    const std::string_view item =
        oculix::text::TrimBlanks(list.substr(0, comma));
    if (!item.empty()) {
      const std::optional<Spec> spec = ReadSpec(item);
      if (!spec) return std::nullopt;
      specs.push_back(*spec);
    }
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  if (specs.empty()) return std::nullopt;
  return specs;
}

// The bytes a range names within `size` bytes, or nothing when it names
// none of them.
std::optional<Span> Resolve(const Spec& spec, std::uint64_t size) {
  if (!spec.first) {
    if (*spec.last == 0) return std::nullopt;
    return Span{size - std::min(*spec.last, size), size - 1};
  }
  if (*spec.first >= size) return std::nullopt;
  return Span{*spec.first, std::min(spec.last.value_or(kHuge), size - 1)};
}

}  // namespace

RangeChoice ChooseRange(std::string_view header, std::uint64_t size) {
  const std::optional<std::vector<Spec>> specs = ReadHeader(header);
  if (!specs || size == 0) return {};
  std::vector<Span> spans;
  for (const Spec& spec : *specs) {
    if (const std::optional<Span> span = Resolve(spec, size)) {
      spans.push_back(*span);
    }
  }
  if (spans.empty()) return {RangeChoice::Kind::kUnsatisfiable, 0, 0};
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.first < b.first; });
  Span joined = spans.front();
  for (const Span& span : spans) {
    // Overlapping or adjacent: one range. `joined.last` is below the file's
    // size, so the sum cannot overflow.
    if (span.first > joined.last + 1) return {};
    joined.last = std::max(joined.last, span.last);
  }
  return {RangeChoice::Kind::kPart, joined.first,
          joined.last - joined.first + 1};
}

std::string ContentRange(const RangeChoice& choice, std::uint64_t size) {
  if (choice.kind != RangeChoice::Kind::kPart) {
    return "bytes */" + std::to_string(size);
  }
  return "bytes " + std::to_string(choice.first) + "-" +
         std::to_string(choice.first + choice.length - 1) + "/" +
         std::to_string(size);
}

}  // namespace porthaven
