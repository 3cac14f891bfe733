#include "platform/system_calls.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/disk_space.h"
#include "platform/posix/posix_platform.h"

namespace oculix {
namespace {

class PosixSystemCalls final : public SystemCalls {
 public:
  std::FILE* Open(const std::string& path, const char* mode,
                  Status& failure) override {
    std::FILE* file = std::fopen(path.c_str(), mode);
    failure = file != nullptr ? Status::Ok() : ErrnoFailure(errno);
    return file;
  }

  Status Close(std::FILE* file, const std::string& path) override {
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

  Status Rename(const std::string& from, const std::string& to) override {
    if (std::rename(from.c_str(), to.c_str()) == 0) return Status::Ok();
    return ErrnoFailure(errno);
  }

  Status Remove(const std::string& path) override {
    if (std::remove(path.c_str()) == 0 || errno == ENOENT) {
      return Status::Ok();
    }
    return ErrnoFailure(errno);
  }

  Status StartThread(std::thread& thread, std::function<void()> body) override {
    try {
      thread = std::thread(std::move(body));
    } catch (const std::system_error& error) {
      return ErrnoFailure(error.code().value());
    }
    return Status::Ok();
  }
};

}  // namespace

SystemCalls& PosixPlatform::Calls() { return NativeSystemCalls(); }

SystemCalls& NativeSystemCalls() {
  static auto* calls = new PosixSystemCalls;
  return *calls;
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
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return Status::Failure(StatusCode::kNoSpace, WriteErrorText(errorNumber));
    case EIO:
      return Status::Failure(StatusCode::kIoError, WriteErrorText(errorNumber));
    default:
      return Status::Failure(StatusCode::kFailed, WriteErrorText(errorNumber));
  }
}

}  // namespace oculix
