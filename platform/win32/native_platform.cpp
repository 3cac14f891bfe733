#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

Platform& NativePlatform() {
  // Never destroyed: an asynchronous sound may still play while the process
  // ends.
  static Win32Platform* platform = new Win32Platform();
  return *platform;
}

Win32Platform::~Win32Platform() {
  if (commandProcess_ != nullptr) CloseHandle(commandProcess_);
}

}  // namespace oculix
