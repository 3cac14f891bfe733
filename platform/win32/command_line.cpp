#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// The name of an environment entry "NAME=value". Entries of the form
// "=C:=C:\folder" (the working folder of each drive) have a name that
// begins with the equals sign.
std::string EntryName(const std::string& entry) {
  const size_t equals = entry.find('=', 1);
  return entry.substr(0, equals);
}

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string QuoteArgument(const std::string& argument) {
  if (!argument.empty() &&
      argument.find_first_of(" \t\n\v\"") == std::string::npos) {
    return argument;
  }
  // Backslashes are plain characters unless a quote follows them: then
  // each one needs a partner, and the quote one more. The closing quote
  // that we add counts as such a quote.
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

std::vector<char> MergedEnvironmentBlock(const Environment& extra) {
  std::vector<std::string> entries;
  if (char* block = GetEnvironmentStringsA()) {
    for (const char* entry = block; *entry != '\0';
         entry += std::char_traits<char>::length(entry) + 1) {
      const std::string text = entry;
      const std::string name = Upper(EntryName(text));
      // Names are compared without regard to case, as Windows does.
      const bool replaced = std::any_of(
          extra.begin(), extra.end(),
          [&](const auto& variable) { return Upper(variable.first) == name; });
      if (!replaced) entries.push_back(text);
    }
    FreeEnvironmentStringsA(block);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  // The system expects the block sorted by name, without regard to case.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const std::string& a, const std::string& b) {
                     return Upper(EntryName(a)) < Upper(EntryName(b));
                   });
  std::vector<char> block;
  for (const std::string& entry : entries) {
    block.insert(block.end(), entry.begin(), entry.end());
    block.push_back('\0');
  }
  if (entries.empty()) block.push_back('\0');
  block.push_back('\0');
  return block;
}

}  // namespace oculix
