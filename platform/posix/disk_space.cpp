#include "platform/disk_space.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

namespace oculix {

std::optional<DiskSpace> QueryDiskSpace(const std::string& folder) {
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) != 0) return std::nullopt;
  // f_bavail, not f_bfree: the blocks kept for root are no room for a
  // service's account.
  return DiskSpace{uint64_t{space.f_bavail} * space.f_frsize,
                   uint64_t{space.f_blocks} * space.f_frsize};
}

std::string WriteErrorText(int errorNumber) {
  if (errorNumber == ENOSPC) return "no space left on the disk";
  if (errorNumber == EDQUOT) return "the disk quota of this user is used up";
  return std::strerror(errorNumber);
}

}  // namespace oculix
