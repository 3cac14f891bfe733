/*
 * Lowers only the calling thread, two points below its process's class.
 */
#include "platform/thread_priority.h"

#include <windows.h>

namespace oculix {

void LowerThreadPriority() {
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST);
}

}  // namespace oculix
