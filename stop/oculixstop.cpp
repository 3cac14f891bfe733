// oculixstop: asks a running oculix in this folder to shut down by creating
// the empty close control file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/platform_names.h"

int main() {
  oculix::LineBufferStandardOutput();
  // The marker that a running oculix holds: without one, a close file would
  // only lie in wait and end the next start as a failed run.
  if (!oculix::NativePlatform().InstanceRunning("oculix")) {
    std::puts("Cannot Send Message to Oculix..!");
    std::fflush(stdout);
    std::fputs(
        "oculixstop: no oculix is running, so there is nothing to stop; no "
        "close file was made\n",
        stderr);
    return 1;
  }
  // Closed before the line is printed: oculix may look for the file as soon
  // as the line appears, and on Windows it cannot remove a file that is
  // still open.
  std::FILE* file = std::fopen(oculix::names::kCloseControlFile, "w");
  const int openError = errno;
  if (file != nullptr && std::fclose(file) == 0) {
    std::puts("Termination Message to Oculix Sent..!");
    return 0;
  }
  std::puts("Cannot Send Message to Oculix..!");
  std::fflush(stdout);
  const std::string reason = file == nullptr ? std::strerror(openError)
                                             : "the file could not be closed";
  std::fprintf(stderr,
               "oculixstop: cannot create %s in this folder: %s; run "
               "oculixstop in the folder of the running oculix, with the "
               "right to write there\n",
               oculix::names::kCloseControlFile, reason.c_str());
  return 1;
}
