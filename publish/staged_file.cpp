#include "publish/staged_file.h"

#include <cerrno>

namespace oculix {

StagedFile::StagedFile(SystemCalls& calls, const std::string& path,
                       const char* mode)
    : calls_(calls), path_(path), temporary_(path + kStagedSuffix) {
  // Same folder as the final file, so the rename never crosses a file
  // system. One oculix runs at a time, so a fixed name cannot collide.
  Status opened = Status::Ok();
  stream_ = calls_.Open(temporary_, mode, opened);
  opened_ = stream_ != nullptr;
  if (!opened_) failure_ = opened.Within("cannot create " + temporary_);
}

StagedFile::~StagedFile() {
  if (stream_ != nullptr) {
    IgnoreStatus(calls_.Close(stream_, temporary_),
                 "abandoned: what it holds is removed next");
    stream_ = nullptr;
  }
  if (opened_ && !committed_) Discard();
}

void StagedFile::Discard() {
  // A temporary file that cannot be removed either is never served (the
  // web server refuses the suffix); the page folder's are swept at
  // oculix's next start, and the next write of the file reuses it.
  IgnoreStatus(calls_.Remove(temporary_),
               "never served; swept or reused later");
  opened_ = false;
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
  Status closed = calls_.Close(stream_, temporary_);
  stream_ = nullptr;
  // A close that cannot name its failure yields to the failed write's
  // own errno, which can.
  if (!closed && writeError_ != 0 && closed.code() == StatusCode::kIoError) {
    closed = ErrnoFailure(writeError_);
  }
  if (!closed) {
    failure_ = closed.Within("cannot write " + temporary_);
    Discard();
    return false;
  }
  if (const Status renamed = calls_.Rename(temporary_, path_); !renamed) {
    failure_ = renamed.Within("cannot replace " + path_);
    Discard();
    return false;
  }
  committed_ = true;
  return true;
}

}  // namespace oculix
