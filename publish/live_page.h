// The live page "index.html" that remote viewers watch: it shows the
// snapshot, reloads itself every `refreshTimeMs` (whole seconds), and is red
// during an alarm. Written whole at every call, beside the old page and moved
// over it; on failure the old page stays.
#pragma once

#include <cstdint>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

// Every file step goes through `calls`.
Status WriteLivePage(SystemCalls& calls, bool alarm, int32_t refreshTimeMs);

}  // namespace oculix
