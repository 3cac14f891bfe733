#include "publish/staged_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace oculix {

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

bool StagedFile::Commit() {
  if (stream_ == nullptr) return false;
  const bool written = std::ferror(stream_) == 0;
  errno = 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed) {
    // A failed write keeps its errno in the stream only until the close;
    // a full disk shows at the close, too.
    error_ = errno != 0 ? errno : EIO;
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
  return Status::Failure(failedStep_ + ": " + std::strerror(error_));
}

}  // namespace oculix
