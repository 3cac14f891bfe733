#include "publish/staged_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/disk_space.h"

namespace oculix {

namespace fs = std::filesystem;

StagedFile::StagedFile(const std::string& path, const char* mode)
    : path_(path), temporary_(path + kStagedSuffix) {
  // Same folder as the final file, so the rename never crosses a file
  // system. One oculix runs at a time, so a fixed name cannot collide.
  stream_ = std::fopen(temporary_.c_str(), mode);
  opened_ = stream_ != nullptr;
  if (!opened_) {
    error_ = errno;
    failedStep_ = "cannot create " + temporary_;
  }
}

StagedFile::~StagedFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (opened_ && !committed_) std::remove(temporary_.c_str());
}

bool StagedFile::Write(const void* data, size_t size) {
  if (stream_ == nullptr) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, stream_) == size) return true;
  NoteWriteError(errno);
  return false;
}

void StagedFile::NoteWriteError(int errorNumber) {
  if (writeError_ == 0) writeError_ = errorNumber;
}

bool StagedFile::Commit() {
  if (stream_ == nullptr) return false;
  // A write that failed leaves its bytes in the stream's buffer, and the
  // flush tries them again: its errno names the failure (a full disk),
  // which the error flag alone does not.
  errno = 0;
  const bool flushed = std::fflush(stream_) == 0;
  int failure = flushed ? writeError_ : errno;
  const bool written = std::ferror(stream_) == 0;
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  if (!closed && failure == 0) failure = errno;
  stream_ = nullptr;
  if (!written || !flushed || !closed) {
    error_ = failure != 0 ? failure : EIO;
    // A full disk may also show as an unnamed failure.
    if (error_ == EIO) {
      const fs::path folder = fs::path(temporary_).parent_path();
      const auto space = QueryDiskSpace(folder.empty() ? "." : folder.string());
      if (space && space->freeBytes == 0) error_ = ENOSPC;
    }
    failedStep_ = "cannot write " + temporary_;
    return false;
  }
  std::error_code error;
  std::filesystem::rename(temporary_, path_, error);
  if (error) {
    error_ = error.value();
    failedStep_ = "cannot replace " + path_;
    return false;
  }
  committed_ = true;
  return true;
}

Status StagedFile::Failure() const {
  if (failedStep_.empty()) return Status::Ok();
  return Status::Failure(failedStep_ + ": " + WriteErrorText(error_));
}

}  // namespace oculix
