/*
 * Millisecond clock and sleep; the tick wraps to zero about every 49.7 days.
 */
#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

uint32_t Win32Platform::TickMs() { return GetTickCount(); }

void Win32Platform::PauseMs(uint32_t ms) { Sleep(ms); }

}  // namespace oculix
