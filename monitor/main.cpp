/*
 * Turns the command line into either a short answer or one full run. A lone --help or --version
 * prints and ends with 0, anything else given is refused with 2, and without arguments a Monitor
 * on the native platform runs and its result becomes the exit code.
 */
#include <cstdio>
#include <cstring>

#include "generated/version.h"
#include "monitor/monitor.h"
#include "platform/platform.h"

namespace {

// The codes listed here must match kExitCannotStart and kExitRefusedToArm in monitor.h, and the 2
// that main returns itself.
constexpr const char* kUsage =
    "Usage: oculix [--help | --version]\n"
    "\n"
    "Watches a camera and raises an alarm on movement. Run it with its\n"
    "installation folder as the working folder: it reads oculix.ini there\n"
    "(the settings; without it the built-in values stand), loads Lensmod and\n"
    "Motiscope from there, and publishes Porthaven/public_html/index.html and\n"
    "cap.jpg through the web server Porthaven.\n"
    "\n"
    "Control files, dropped into the same folder while it runs:\n"
    "  stopoculixfile   clears an alarm and holds new ones off for 2 minutes\n"
    "  closeoculixfile  shuts it down (what ./oculixstop does); so do Ctrl+C\n"
    "                   and SIGTERM\n"
    "\n"
    "Environment:\n"
    "  LENSMOD_SOURCE   what the camera module reads instead of camera 0: a\n"
    "                   file, an rtsp:// or http:// stream, or \"demo\"\n"
    "\n"
    "Exit codes (a service restarts oculix after any but 0):\n"
    "  0  stopped (oculixstop, Ctrl+C, SIGTERM), or another oculix runs here\n"
    "  1  cannot start: oculix.ini cannot be read, no memory for the frames,\n"
    "     or Lensmod or Motiscope cannot be loaded\n"
    "  2  an unknown argument\n"
    "  3  refused to arm: the view moved during calibration\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    // The option must stand alone: with a further argument the call falls through to the refusal
    // below.
    if (std::strcmp(argv[1], "--help") == 0 && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0 && argc == 2) {
      std::printf("oculix %s\n", oculix::kVersion);
      return 0;
    }
    std::fprintf(stderr,
                 "oculix: unknown argument \"%s\"; usage: oculix [--help | "
                 "--version]\n",
                 argv[1]);
    return 2;
  }
  // Comes before the Monitor prints anything; standard output sent to a pipe or file is otherwise
  // fully buffered, and its lines would show up late.
  oculix::LineBufferStandardOutput();
  oculix::Monitor monitor(oculix::NativePlatform());
  return monitor.Run();
}
