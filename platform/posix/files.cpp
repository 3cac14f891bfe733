#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/posix/posix_platform.h"

namespace oculix {

bool PosixPlatform::ChangeFolder(const std::string& path) {
  return chdir(path.c_str()) == 0;
}

bool PosixPlatform::CopyFileOver(const std::string& from,
                                 const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // Written beside the target and renamed over it, so that a reader never
  // sees a half-copied file.
  const std::string temporary = to + ".tmp-" + std::to_string(getpid());
  const int out =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put =
          write(out, buffer + done, static_cast<size_t>(got - done));
      if (put <= 0) {
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  close(in);
  if (close(out) != 0) ok = false;
  if (ok && std::rename(temporary.c_str(), to.c_str()) == 0) return true;
  unlink(temporary.c_str());
  return false;
}

}  // namespace oculix
