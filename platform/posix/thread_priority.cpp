#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

namespace oculix {

void LowerThreadPriority() {
  // On Linux the nice value belongs to each thread: the thread's own id
  // lowers this thread alone.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace oculix
