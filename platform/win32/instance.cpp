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

bool Win32Platform::InstanceRunning(const std::string& name) {
  // Opening an existing mutex never makes one.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name.c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  // A marker held by a process we may not open still exists.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace oculix
