/*
 * Copies a file block by block into a temporary file and renames that over the target only when
 * all of it was written and closed without error. The first error is kept through the clean-up and
 * ends up in the returned Status.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

Status Failed(const std::string& what, const std::string& path, int error) {
  return ErrnoFailure(error).Within(what + " " + path);
}

}  // namespace

Status PosixPlatform::CopyFileOver(const std::string& from,
                                   const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return Failed("cannot read", from, errno);
  // Written beside the target and renamed over it, so that a reader never
  // sees a half-copied file.
  const std::string temporary = to + ".tmp";
  const int out =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved first, as close may change errno.
    const int error = errno;
    close(in);
    return Failed("cannot write", temporary, error);
  }
  int error = 0;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    // A write may take less than asked: if 40000 of 65536 bytes went out, the next one starts at
    // 40000 with 25536 left.
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put =
          write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      // A write of nothing counts as a full disk; otherwise this loop could spin forever.
      if (put <= 0) error = put < 0 ? errno : ENOSPC;
      if (put > 0) done += put;
    }
    if (error != 0) break;
  }
  close(in);
  // Closing can report a late write error, which must prevent the rename.
  if (close(out) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), to.c_str()) != 0) {
    error = errno;
  }
  if (error == 0) return Status::Ok();
  // Nothing to keep: what could not become the target goes.
  unlink(temporary.c_str());
  return Failed("cannot copy over", to, error);
}

}  // namespace oculix
