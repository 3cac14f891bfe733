/*
 * Handles the process's console streams and reads the computer's name.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/posix/posix_platform.h"

namespace oculix {

void LineBufferStandardOutput() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }

void PosixPlatform::DetachConsole() {
  // Text still buffered would otherwise end up in /dev/null.
  std::fflush(stdout);
  std::fflush(stderr);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  dup2(null, STDOUT_FILENO);
  dup2(null, STDERR_FILENO);
  close(null);
}

std::string PosixPlatform::ComputerName() {
  char name[256] = {};
  // The byte held back keeps a cut-off name null-terminated.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace oculix
