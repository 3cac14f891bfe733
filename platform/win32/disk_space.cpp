/*
 * Reads how much room a folder's volume has, and puts a failed write's C error number into words.
 */
#include "platform/disk_space.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace oculix {

std::optional<DiskSpace> QueryDiskSpace(const std::string& folder) {
  ULARGE_INTEGER available{}, total{}, allFree{};
  if (!GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &allFree)) {
    return std::nullopt;
  }
  // `available`: what this account may still write, quotas counted.
  return DiskSpace{available.QuadPart, total.QuadPart};
}

// A full disk gets the same words here as in LastErrorFailure.
std::string WriteErrorText(int errorNumber) {
  if (errorNumber == ENOSPC) return "no space left on the disk";
  return std::strerror(errorNumber);
}

}  // namespace oculix
