/*
 * Opens a file below the root, checks what was really opened, and reads from that descriptor.
 * Since the path, type and version checks all use the descriptor, replacing the name afterwards
 * changes nothing for this object.
 */
#include "porthaven/served_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace porthaven {
namespace {

// The path the kernel resolved for an open descriptor.
std::string ResolvedPath(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string path(4096, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  // A completely filled buffer may hold a cut-off path, so it counts as a failure; the empty
  // result then fails the root check in Open.
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) {
    return {};
  }
  path.resize(static_cast<std::size_t>(length));
  return path;
}

}  // namespace

ServedFile::~ServedFile() {
  if (fd_ >= 0) close(fd_);
}

OpenOutcome ServedFile::Open(const std::string& root,
                             const std::string& relative) {
  // Non-blocking, so that a named pipe cannot hold a worker; it is refused
  // below as not a regular file.
  const std::string path = root + "/" + relative;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    return errno == EACCES || errno == ELOOP ? OpenOutcome::kForbidden
                                             : OpenOutcome::kNotFound;
  }
  const std::string resolved = ResolvedPath(fd_);
  // Links are resolved by now, so one leading out of the root is caught here. The slash keeps
  // "/srv/www2/a" from matching the root "/srv/www"; the root itself must be a resolved path.
  if (resolved.compare(0, root.size() + 1, root + "/") != 0) {
    return OpenOutcome::kForbidden;
  }
  struct stat status {};
  if (fstat(fd_, &status) != 0) return OpenOutcome::kNotFound;
  if (S_ISDIR(status.st_mode)) return OpenOutcome::kFolder;
  if (!S_ISREG(status.st_mode)) return OpenOutcome::kNotFound;
  version_.inode = status.st_ino;
  version_.size = static_cast<std::uint64_t>(status.st_size);
  version_.modifiedSeconds = status.st_mtim.tv_sec;
  version_.modifiedNanoseconds = status.st_mtim.tv_nsec;
  version_.changedSeconds = status.st_ctim.tv_sec;
  version_.changedNanoseconds = status.st_ctim.tv_nsec;
  return OpenOutcome::kOpened;
}

long ServedFile::ReadAt(void* buffer, std::size_t size,
                        std::uint64_t offset) const {
  for (;;) {
    const ssize_t count = pread(fd_, buffer, size, static_cast<off_t>(offset));
    if (count >= 0) return static_cast<long>(count);
    // A signal may interrupt the read before any data arrives, so that case is tried again; 0
    // means end of file.
    if (errno != EINTR) return -1;
  }
}

}  // namespace porthaven
