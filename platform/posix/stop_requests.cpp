#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// Set by the signal handler, read by the one thread of the core.
std::atomic<int> stopSignal{0};

void OnStopSignal(int number) {
  if (stopSignal.exchange(number) != 0) {
    // Asked twice: the user wants it gone now.
    _exit(128 + number);
  }
}

}  // namespace

void PosixPlatform::WatchStopRequests() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Pauses and reads resume; the core polls the flag once a cycle.
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(number, &action, nullptr);
  }
}

bool PosixPlatform::StopRequested() { return stopSignal.load() != 0; }

}  // namespace oculix
