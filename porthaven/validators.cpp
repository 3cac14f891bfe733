/*
 * Turns a file's identity and times into an entity tag and an HTTP date, and judges conditional
 * request headers against them. IsNotModified and IfRangeHolds both rebuild the tag with EntityTag
 * and take the date from LastModified, so a header is compared with the same values those
 * functions produce. Dates sent by a client pass through ParseHttpDate, and one it cannot read
 * never satisfies a condition. No state is kept between calls; the caller supplies the current
 * time.
 */
#include "porthaven/validators.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "text/ascii_text.h"

namespace porthaven {
namespace {

// Indexed by the C weekday number, where Sunday is 0.
constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed",
                                 "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using oculix::text::TrimBlanks;

// If-None-Match compares weakly: "W/" is ignored on either side.
bool ListMatches(std::string_view list, std::string_view tag) {
  if (TrimBlanks(list) == "*") return true;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string_view item = TrimBlanks(list.substr(0, comma));
    // `tag` comes from EntityTag and has no "W/", so only the client's side needs stripping.
    // Splitting at commas is fine for it too, as it holds only hex digits, '-' and '.' between its
    // quotes.
    if (item.starts_with("W/")) item.remove_prefix(2);
    if (item == tag) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::string EntityTag(const FileVersion& version) {
  // Six 64-bit numbers of at most 16 hex digits, five separators, two quotes and the terminator
  // need 104 bytes.
  char text[120];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx.%llx-%llx.%llx\"",
                static_cast<unsigned long long>(version.inode),
                static_cast<unsigned long long>(version.size),
                static_cast<unsigned long long>(version.modifiedSeconds),
                static_cast<unsigned long long>(version.modifiedNanoseconds),
                static_cast<unsigned long long>(version.changedSeconds),
                static_cast<unsigned long long>(version.changedNanoseconds));
  return text;
}

// Calendar arithmetic of <chrono>: the same on every platform, where the C
// library's UTC conversions (gmtime_r, timegm) are POSIX only.
std::string HttpDate(std::time_t seconds) {
  namespace chrono = std::chrono;
  const chrono::sys_seconds when{chrono::seconds(seconds)};
  // floor, not truncation, keeps the time of day non-negative before 1970: -1 gives 31 Dec 1969,
  // 23:59:59.
  const chrono::sys_days day = chrono::floor<chrono::days>(when);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss<chrono::seconds> time{when - day};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[chrono::weekday{day}.c_encoding()],
                static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1],
                static_cast<int>(date.year()),
                static_cast<int>(time.hours().count()),
                static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

std::optional<std::time_t> ParseHttpDate(const std::string& text) {
  char day[4] = {};
  char month[4] = {};
  std::tm utc{};
  int consumed = 0;
  // %n is not counted in the 7, and `consumed` stays 0 unless " GMT" matched: with "UTC" at the
  // end sscanf still returns 7. The length check refuses shortened fields such as a one-digit day.
  if (std::sscanf(text.c_str(),
                  "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d GMT%n", day,
                  &utc.tm_mday, month, &utc.tm_year, &utc.tm_hour, &utc.tm_min,
                  &utc.tm_sec, &consumed) != 7 ||
      consumed != static_cast<int>(text.size()) ||
      text.size() != std::strlen("Sun, 06 Nov 1994 08:49:37 GMT")) {
    return std::nullopt;
  }
  // A two-letter day name could still reach the full length with an extra blank before a number.
  // The name is not compared with the date.
  if (std::strlen(day) != 3) return std::nullopt;
  int monthIndex = -1;
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(month, kMonths[i]) == 0) monthIndex = i;
  }
  // Second 60 is let through for leap seconds and counts on into the next minute.
  if (monthIndex < 0 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
      utc.tm_hour > 23 || utc.tm_min > 59 || utc.tm_sec > 60) {
    return std::nullopt;
  }
  namespace chrono = std::chrono;
  // A day past the month's end counts on into the next month.
  const chrono::sys_days first =
      chrono::year{utc.tm_year} /
      chrono::month{static_cast<unsigned>(monthIndex) + 1} / chrono::day{1};
  // For example, 31 Feb 1995 becomes 1 Feb plus 30 days, which is 3 Mar.
  const chrono::sys_seconds when =
      first + chrono::days{utc.tm_mday - 1} + chrono::hours{utc.tm_hour} +
      chrono::minutes{utc.tm_min} + chrono::seconds{utc.tm_sec};
  return static_cast<std::time_t>(when.time_since_epoch().count());
}

std::optional<std::time_t> LastModified(const FileVersion& version,
                                        std::time_t nowSeconds) {
  // A rename moves only the change time; where that is zero, the modification time wins.
  const std::time_t changed = static_cast<std::time_t>(
      std::max(version.modifiedSeconds, version.changedSeconds));
  if (nowSeconds <= changed) return std::nullopt;
  return changed;
}

bool IsNotModified(const char* ifNoneMatch, const char* ifModifiedSince,
                   const FileVersion& version, std::time_t nowSeconds) {
  if (ifNoneMatch != nullptr) {
    return ListMatches(ifNoneMatch, EntityTag(version));
  }
  // Reached only without If-None-Match: even an empty one has already decided above.
  if (ifModifiedSince != nullptr) {
    const std::optional<std::time_t> since = ParseHttpDate(ifModifiedSince);
    const std::optional<std::time_t> date = LastModified(version, nowSeconds);
    return since.has_value() && date.has_value() && *date <= *since;
  }
  return false;
}

bool IfRangeHolds(const char* ifRange, const FileVersion& version,
                  std::time_t nowSeconds) {
  if (ifRange == nullptr) return true;
  const std::string_view validator = TrimBlanks(ifRange);
  // The whole value is compared, so a list fails, and so does a weak tag, since EntityTag's text
  // starts with a quote.
  if (validator.starts_with('"') || validator.starts_with("W/")) {
    return validator == EntityTag(version);
  }
  const std::optional<std::time_t> since =
      ParseHttpDate(std::string(validator));
  const std::optional<std::time_t> date = LastModified(version, nowSeconds);
  return since.has_value() && date.has_value() && *date == *since;
}

}  // namespace porthaven
