#include <windows.h>

#include "platform/win32/win32_platform.h"

namespace oculix {

InstanceClaim Win32Platform::ClaimSingleInstance(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  // Read at once: any later call may change the last error.
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS) return InstanceClaim::kAlreadyRunning;
  if (mutex == nullptr) return InstanceClaim::kFailed;
  instanceMutex_ = mutex;
  return InstanceClaim::kOnlyInstance;
}

}  // namespace oculix
