// The ASCII text helpers every part shares: settings lines, HTTP headers
// and URLs are ASCII by definition, and the C library's tolower follows a
// locale that could change their meaning.
//
// Header-only, so that the modules take it without a library of ours to
// link; pure functions, thread-safe.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace oculix::text {

inline constexpr std::string_view kBlanks = " \t";

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `text` without any of `blanks` (spaces and tabs unless said) at either
// end.
constexpr std::string_view TrimBlanks(std::string_view text,
                                      std::string_view blanks = kBlanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower case of the ASCII letters of `text`; every other byte as it is.
inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return AsciiLower(c); });
  return lower;
}

constexpr char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper case of the ASCII letters of `text`; every other byte, those from
// 128 up included, as it is.
inline std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return AsciiUpper(c); });
  return upper;
}

// Equal but for the case of ASCII letters.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

constexpr bool StartsWithIgnoringCase(std::string_view text,
                                      std::string_view prefix) {
  return text.size() >= prefix.size() &&
         EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace oculix::text
