#include <windows.h>

#include <cstdio>

#include "platform/win32/win32_platform.h"

namespace oculix {

// The Windows C runtime has no line buffering (_IOLBF buffers fully), so
// standard output goes unbuffered: a line still reaches the reader whole
// once its end is written.
void LineBufferStandardOutput() { std::setvbuf(stdout, nullptr, _IONBF, 0); }

// FreeConsole detaches from a console window; output that was redirected to
// a file or a pipe would still arrive there, so the standard streams go to
// the null device as well.
void Win32Platform::DetachConsole() {
  std::fflush(stdout);
  std::fflush(stderr);
  FreeConsole();
  if (std::freopen("NUL", "w", stdout) == nullptr) return;
  if (std::freopen("NUL", "w", stderr) == nullptr) return;
}

std::string Win32Platform::ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return {};
  return std::string(name, size);
}

}  // namespace oculix
