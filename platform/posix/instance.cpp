#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// A per-user folder for the marker: the runtime folder when the session has
// one, else the temporary folder with the user id in the name.
std::string MarkerPath(const std::string& name) {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && runtime[0] == '/') {
    return std::string(runtime) + "/" + name + ".lock";
  }
  return "/tmp/" + name + "-" + std::to_string(getuid()) + ".lock";
}

}  // namespace

InstanceClaim PosixPlatform::ClaimSingleInstance(const std::string& name) {
  const std::string path = MarkerPath(name);
  const int fd =
      open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return InstanceClaim::kFailed;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const bool busy = errno == EWOULDBLOCK;
    close(fd);
    return busy ? InstanceClaim::kAlreadyRunning : InstanceClaim::kFailed;
  }
  // Held until the process ends; the kernel releases it on any exit.
  instanceLockFd_ = fd;
  return InstanceClaim::kOnlyInstance;
}

bool PosixPlatform::InstanceRunning(const std::string& name) {
  const int fd =
      open(MarkerPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;  // never made: nobody ever claimed it
  // A shared lock is refused only while somebody holds the exclusive one.
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // releases our shared lock, if we got it
  return held;
}

}  // namespace oculix
