// Cache validators of a served file: the entity tag, the Last-Modified date,
// and the decision whether a conditional request may get 304 Not Modified.
//
// The entity tag names the file's inode as well as its size and modification
// time in nanoseconds, so a file replaced by rename is always a new version,
// even with the same size within the same second; dates alone cannot tell
// those apart. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace porthaven {

struct FileVersion {
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedSeconds = 0;  // since the epoch
  std::int64_t modifiedNanoseconds = 0;
};

// A strong entity tag, quotes included.
std::string EntityTag(const FileVersion& version);

// An HTTP date (IMF-fixdate), e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t seconds);
// Reads an IMF-fixdate; other forms and malformed text give nothing.
std::optional<std::time_t> ParseHttpDate(const std::string& text);

// True when a GET or HEAD with these request headers (null when absent)
// may be answered with 304. If-None-Match, when present, decides alone;
// If-Modified-Since counts only without it.
bool IsNotModified(const char* ifNoneMatch, const char* ifModifiedSince,
                   const FileVersion& version);

}  // namespace porthaven
