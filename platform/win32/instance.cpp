#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"

namespace oculix {
namespace {

// The working folder's real path (links and substituted drives resolved),
// lowercased, as the file system ignores case: every way of naming one
// folder gives the same text.
std::string WorkingFolderIdentity() {
  std::string path;
  HANDLE folder = CreateFileA(
      ".", 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    std::vector<char> buffer(32768);
    const DWORD length = GetFinalPathNameByHandleA(
        folder, buffer.data(), static_cast<DWORD>(buffer.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length > 0 && length < buffer.size())
      path.assign(buffer.data(), length);
    CloseHandle(folder);
  }
  if (path.empty()) {
    std::vector<char> buffer(32768);
    const DWORD length = GetFullPathNameA(
        ".", static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length > 0 && length < buffer.size())
      path.assign(buffer.data(), length);
  }
  if (!path.empty()) {
    CharLowerBuffA(path.data(), static_cast<DWORD>(path.size()));
  }
  return path;
}

// The marker of `name` for the working folder: one per installation folder
// on the whole machine, whoever runs it. A path may be longer than a mutex
// name and holds backslashes, so the name carries a hash of it.
std::string MarkerName(const std::string& name) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : WorkingFolderIdentity()) {
    hash = (hash ^ c) * 1099511628211ull;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(hash));
  return "Global\\" + name + "-" + hex;
}

}  // namespace

InstanceClaim Win32Platform::ClaimSingleInstance(const std::string& name) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, MarkerName(name).c_str());
  // Read at once: any later call may change the last error.
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
    // Made by another process, possibly of another account.
    if (mutex != nullptr) CloseHandle(mutex);
    return InstanceClaim::kAlreadyRunning;
  }
  if (mutex == nullptr) return InstanceClaim::kFailed;
  instanceMutex_ = mutex;
  return InstanceClaim::kOnlyInstance;
}

bool Win32Platform::InstanceRunning(const std::string& name) {
  // Opening an existing mutex never makes one.
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, MarkerName(name).c_str());
  if (mutex != nullptr) {
    CloseHandle(mutex);
    return true;
  }
  // A marker held by a process we may not open still exists.
  return GetLastError() == ERROR_ACCESS_DENIED;
}

}  // namespace oculix
