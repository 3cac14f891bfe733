#include "porthaven/validators.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace porthaven {
namespace {

constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                 "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// If-None-Match compares weakly: "W/" is ignored on either side.
bool ListMatches(std::string_view list, std::string_view tag) {
  if (Trim(list) == "*") return true;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = Trim(list.substr(0, comma));
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == tag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string EntityTag(const FileVersion& version) {
  char text[80];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx.%llx\"",
                static_cast<unsigned long long>(version.inode),
                static_cast<unsigned long long>(version.size),
                static_cast<unsigned long long>(version.modifiedSeconds),
                static_cast<unsigned long long>(version.modifiedNanoseconds));
  return text;
}

std::string HttpDate(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                kDays[utc.tm_wday], utc.tm_mday, kMonths[utc.tm_mon],
                utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

std::optional<std::time_t> ParseHttpDate(const std::string& text) {
  char day[4] = {};
  char month[4] = {};
  std::tm utc{};
  int consumed = 0;
  if (std::sscanf(text.c_str(),
                  "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", day,
                  &utc.tm_mday, month, &utc.tm_year, &utc.tm_hour, &utc.tm_min,
                  &utc.tm_sec, &consumed) != 7 ||
      consumed != static_cast<int>(text.size()) ||
      text.size() != std::strlen("Sun, 06 Nov 1994 08:49:37 GMT")) {
    return std::nullopt;
  }
  if (std::strlen(day) != 3) return std::nullopt;
  int monthIndex = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month, kMonths[i]) == 0) monthIndex = i;
  }
  if (monthIndex < 0 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
      utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60) {
    return std::nullopt;
  }
  utc.tm_mon = monthIndex;
  utc.tm_year -= 1900;
  return timegm(&utc);
}

bool IsNotModified(const char* ifNoneMatch, const char* ifModifiedSince,
                   const FileVersion& version) {
  if (ifNoneMatch != nullptr) {
    return ListMatches(ifNoneMatch, EntityTag(version));
  }
  if (ifModifiedSince != nullptr) {
    const std::optional<std::time_t> since = ParseHttpDate(ifModifiedSince);
    return since.has_value() && version.modifiedSeconds <= *since;
  }
  return false;
}

}  // namespace porthaven
