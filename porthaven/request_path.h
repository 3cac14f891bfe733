// Turns the decoded path of a request into a file name inside the served
// folder, or refuses it.
//
// %xx escapes are already decoded (ParseTarget), so "%2e%2e" arrives here
// as "..". The check works on segments and never on a cleaned
// copy: a path that would need cleaning is refused, not repaired.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace porthaven {

enum class PathVerdict {
  kFile,       // `relative` names the file to serve
  kForbidden,  // a way out of the folder, or a name no served file has
  kNotFound,   // a hidden name (starting with '.') or one ending in ".tmp"
               // or ".tmp-DIGITS" (a file being written), never served
};

struct MappedPath {
  PathVerdict verdict = PathVerdict::kForbidden;
  std::string relative;  // "index.html" for "/"; "a/b.jpg" for "/a/b.jpg"
};

// `decodedPath` is the path part of the request target after %-decoding,
// without the query string.
MappedPath MapRequestPath(const std::string& decodedPath);

}  // namespace porthaven
