// Cache validators of a served file: the entity tag, the Last-Modified date,
// and the decision whether a conditional request may get 304 Not Modified.
//
// The entity tag names the file's inode as well as its size and its
// modification and change times in nanoseconds, so a file replaced by
// rename, or rewritten in place with its old date, is always a new version,
// even with the same size within the same second.
//
// Dates alone cannot tell such versions apart: an HTTP date has whole
// seconds, and a file renamed into place may carry an older date than the
// one it replaces. So the date served is the file's last change of any kind
// (its change time moves when it is renamed into place and cannot be set
// back), and it is only served once that second is over: a client holding
// it then holds the version that was in place for a whole second after it,
// and any later version has a later date. If-Modified-Since is judged
// against that date alone; If-None-Match, when sent, decides alone.
//
// Pure functions; thread-safe.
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
  // The file's change time (renames, writes, attribute changes); zero where
  // the system gives none.
  std::int64_t changedSeconds = 0;
  std::int64_t changedNanoseconds = 0;
};

// A strong entity tag, quotes included.
std::string EntityTag(const FileVersion& version);

// An HTTP date (IMF-fixdate), e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDate(std::time_t seconds);
// Reads an IMF-fixdate; other forms and malformed text give nothing.
std::optional<std::time_t> ParseHttpDate(const std::string& text);

// The Last-Modified date to send at `nowSeconds` (since the epoch), or
// nothing while the version is younger than its date's second.
std::optional<std::time_t> LastModified(const FileVersion& version,
                                        std::time_t nowSeconds);

// True when a GET or HEAD with these request headers (null when absent)
// may be answered with 304 at `nowSeconds`. If-None-Match, when present,
// decides alone; If-Modified-Since counts only without it, and only for a
// version whose date is firm.
bool IsNotModified(const char* ifNoneMatch, const char* ifModifiedSince,
                   const FileVersion& version, std::time_t nowSeconds);

// True when a range may be served under this If-Range header (null when
// absent) at `nowSeconds`: absent, this version's entity tag exactly (a
// weak tag never matches), or exactly the date this version is served
// with. Anything else means the client holds another version: it gets the
// whole file, never a part of this one to splice onto its own.
bool IfRangeHolds(const char* ifRange, const FileVersion& version,
                  std::time_t nowSeconds);

}  // namespace porthaven
