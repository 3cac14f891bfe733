// The scripts of the fake modules: comma-separated entries "value" or
// "value*count", expanded in their order.
#pragma once

#include <string>
#include <vector>

// Each entry's value text goes through `convert`.
template <typename T, typename Convert>
std::vector<T> ExpandScript(const std::string& entries, Convert convert) {
  std::vector<T> expanded;
  size_t start = 0;
  while (start < entries.size()) {
    size_t end = entries.find(',', start);
    if (end == std::string::npos) end = entries.size();
    const std::string entry = entries.substr(start, end - start);
    const size_t star = entry.find('*');
    const unsigned long count =
        star == std::string::npos ? 1 : std::stoul(entry.substr(star + 1));
    expanded.insert(expanded.end(), count, convert(entry.substr(0, star)));
    start = end + 1;
  }
  return expanded;
}
