#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

// The marker lives in the working folder, the installation folder whose
// control files the instance owns: whoever looks from that folder finds it,
// whatever the session's environment, and another folder has its own.
std::string MarkerPath(const std::string& name) { return name + ".lock"; }

// A write lock over the whole file, taken or tested. Open file description
// locks: the test below sees a holder without taking anything itself, so a
// look never makes a starting instance believe that another one runs.
struct flock WholeFileLock(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

}  // namespace

InstanceClaim PosixPlatform::ClaimSingleInstance(const std::string& name) {
  // Readable by the group, so that the service account's group can look
  // (oculixstop) as it may clear alarms; the content is never used.
  const int fd = open(MarkerPath(name).c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
  if (fd < 0) return InstanceClaim::kFailed;
  struct flock lock = WholeFileLock(F_WRLCK);
  if (fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    const bool busy = errno == EAGAIN || errno == EACCES;
    close(fd);
    return busy ? InstanceClaim::kAlreadyRunning : InstanceClaim::kFailed;
  }
  // Held until the process ends; the kernel releases it on any exit. The
  // file stays: removing it could let a second instance lock a new file
  // while the first still holds the old one.
  instanceLockFd_ = fd;
  return InstanceClaim::kOnlyInstance;
}

bool PosixPlatform::InstanceRunning(const std::string& name) {
  const int fd =
      open(MarkerPath(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Never made: nobody ever claimed it here. A marker we may not read
    // belongs to another account's instance, which may well run.
    return errno == EACCES;
  }
  struct flock lock = WholeFileLock(F_WRLCK);
  const bool held =
      fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

}  // namespace oculix
