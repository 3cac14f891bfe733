// Reads the raw target of a request line: the origin form "/path?query",
// the absolute form "http://host/path" (understood as its path), and "*".
// Escapes are decoded here, once; a control character anywhere in the
// target, raw or escaped (%00 included, which would otherwise cut a name
// short), makes it unusable.
//
// Pure functions; thread-safe.
#pragma once

#include <string>

namespace porthaven {

enum class TargetForm {
  kPath,      // `decodedPath` holds the path
  kAsterisk,  // "*", the server as a whole
  kBad,       // malformed: answered with 400
};

struct ParsedTarget {
  TargetForm form = TargetForm::kBad;
  std::string decodedPath;  // starts with '/'; no query
};

ParsedTarget ParseTarget(const std::string& raw);

}  // namespace porthaven
