// Control files: marker files in the working folder that order a running
// oculix to clear an alarm ("stopoculixfile") or shut down
// ("closeoculixfile").
#pragma once

#include <string>

#include "platform/platform_names.h"

namespace oculix {

using names::kCloseControlFile;
using names::kStopControlFile;

// True when the file could be opened for reading; it is then removed (a
// failed removal is ignored). Prints nothing.
bool ConsumeControlFile(const std::string& fileName);

}  // namespace oculix
