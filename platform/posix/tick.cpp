#include <time.h>

#include <cerrno>

#include "platform/posix/posix_platform.h"

namespace oculix {

uint32_t PosixPlatform::TickMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);  // wraps like the Windows tick
}

void PosixPlatform::PauseMs(uint32_t ms) {
  // A command that ended meanwhile is not left a zombie until the next
  // alarm: the loop pauses every cycle.
  ReapCommand();
  ReapServer();
  timespec wait{static_cast<time_t>(ms / 1000),
                static_cast<long>(ms % 1000) * 1000000L};
  // A signal must not cut a pause short.
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace oculix
