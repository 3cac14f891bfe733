#include "publish/staged_file.h"

#include <filesystem>
#include <system_error>

namespace oculix {

StagedFile::StagedFile(const std::string& path, const char* mode)
    : path_(path), temporary_(path + ".tmp") {
  // Same folder as the final file, so the rename never crosses a file
  // system. One oculix runs at a time, so a fixed name cannot collide.
  stream_ = std::fopen(temporary_.c_str(), mode);
  opened_ = stream_ != nullptr;
}

StagedFile::~StagedFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (opened_ && !committed_) std::remove(temporary_.c_str());
}

bool StagedFile::Commit() {
  if (stream_ == nullptr) return false;
  const bool written = std::ferror(stream_) == 0;
  const bool closed = std::fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed) return false;
  std::error_code error;
  std::filesystem::rename(temporary_, path_, error);
  if (error) return false;
  committed_ = true;
  return true;
}

}  // namespace oculix
