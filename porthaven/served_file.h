// Opens a file of the served folder for one response, refusing anything
// that resolves outside the folder: symbolic links leading out, special
// files, folders. The check is made on the opened file itself, so a link
// swapped in between checking and reading cannot lead out.
//
// A `ServedFile` is owned by the one request that opened it. A file that is
// replaced by rename while it is sent stays the version that was opened.
#pragma once

#include <cstddef>
#include <string>

#include "porthaven/validators.h"

namespace porthaven {

enum class OpenOutcome {
  kOpened,
  kNotFound,   // absent, or not a regular file
  kFolder,     // a folder: listings are never made
  kForbidden,  // resolves outside the folder, or not readable
};

class ServedFile {
 public:
  ServedFile() = default;
  ~ServedFile();
  ServedFile(const ServedFile&) = delete;
  ServedFile& operator=(const ServedFile&) = delete;

  // `root` is the real path of the served folder (no symbolic links in it);
  // `relative` a name checked by MapRequestPath.
  OpenOutcome Open(const std::string& root, const std::string& relative);

  const FileVersion& version() const { return version_; }
  // Reads up to `size` bytes at `offset`; returns the count, 0 at the end,
  // -1 on a read error.
  long ReadAt(void* buffer, std::size_t size, std::uint64_t offset) const;
  // Hands the opened file's descriptor to the caller, who closes it; the
  // ServedFile is empty afterwards.
  int TakeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  FileVersion version_;
};

}  // namespace porthaven
