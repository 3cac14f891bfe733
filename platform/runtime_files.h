// Opening and closing a stream through the C runtime, which both systems
// share: the SystemCalls of each platform use these.
#pragma once

#include <cstdio>
#include <string>

#include "platform/status.h"

namespace oculix {

// fopen, with the reason of a failure in `failure`.
std::FILE* RuntimeOpen(const std::string& path, const char* mode,
                       Status& failure);
// Flushes and closes `file`, opened as `path`; the failure names what a
// flush, the close or an earlier write met.
Status RuntimeClose(std::FILE* file, const std::string& path);

}  // namespace oculix
