#include "platform/runtime_files.h"

#include <cerrno>
#include <filesystem>

#include "platform/disk_space.h"
#include "platform/system_calls.h"

namespace oculix {

std::FILE* RuntimeOpen(const std::string& path, const char* mode,
                       Status& failure) {
  std::FILE* file = std::fopen(path.c_str(), mode);
  failure = file != nullptr ? Status::Ok() : ErrnoFailure(errno);
  return file;
}

Status ErrnoFailure(int errorNumber) {
  switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
      return Status::Failure(StatusCode::kNotFound,
                             WriteErrorText(errorNumber));
    case EACCES:
    case EPERM:
    case EROFS:
    case EBUSY:
      return Status::Failure(StatusCode::kRefused, WriteErrorText(errorNumber));
#ifdef EDQUOT  // a quota, where the system has them
    case EDQUOT:
#endif
    case ENOSPC:
    case EFBIG:
      return Status::Failure(StatusCode::kNoSpace, WriteErrorText(errorNumber));
    case EIO:
      return Status::Failure(StatusCode::kIoError, WriteErrorText(errorNumber));
    default:
      return Status::Failure(StatusCode::kFailed, WriteErrorText(errorNumber));
  }
}

Status RuntimeClose(std::FILE* file, const std::string& path) {
  // A write that failed leaves its bytes in the stream's buffer, and the
  // flush tries them again: its errno names the failure (a full disk),
  // which the error flag alone does not.
  errno = 0;
  const bool flushed = std::fflush(file) == 0;
  int failure = flushed ? 0 : errno;
  const bool written = std::ferror(file) == 0;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (!closed && failure == 0) failure = errno;
  if (written && flushed && closed) return Status::Ok();
  if (failure == 0) failure = EIO;
  // A full disk may also show as an unnamed failure.
  if (failure == EIO) {
    const std::filesystem::path folder =
        std::filesystem::path(path).parent_path();
    const auto space = QueryDiskSpace(folder.empty() ? "." : folder.string());
    if (space && space->freeBytes == 0) failure = ENOSPC;
  }
  return ErrnoFailure(failure);
}

}  // namespace oculix
