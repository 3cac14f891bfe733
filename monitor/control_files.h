// Control files: marker files in the working folder that order a running
// oculix to clear an alarm ("stopoculixfile") or shut down
// ("closeoculixfile").
#pragma once

#include <string>

namespace oculix {

inline constexpr const char* kCloseControlFile = "closeoculixfile";
inline constexpr const char* kStopControlFile = "stopoculixfile";

// True when the file could be opened for reading; it is then removed (a
// failed removal is ignored). Prints nothing.
bool ConsumeControlFile(const std::string& fileName);

}  // namespace oculix
