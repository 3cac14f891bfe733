// Porthaven's name for the system's words for an error code, which it shares
// with oculix's platform layer.
#pragma once

#include "platform/win32/system_message.h"

namespace porthaven {

using oculix::SystemMessage;

}  // namespace porthaven
