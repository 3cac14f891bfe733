#include <windows.h>

#include <atomic>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// Set by the console's handler thread, read by the one thread of the core.
std::atomic<DWORD> stopRequest{0};
constexpr DWORD kNoRequest = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  if (stopRequest.exchange(event + 1) != kNoRequest) {
    // Asked twice: the user wants it gone now.
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
  }
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
      event == CTRL_SHUTDOWN_EVENT) {
    // The system ends the process as soon as this handler returns (or after
    // its grace of a few seconds): waiting here lets the shutdown run, and
    // the process ends when it is done.
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void Win32Platform::WatchStopRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool Win32Platform::StopRequested() { return stopRequest.load() != kNoRequest; }

}  // namespace oculix
