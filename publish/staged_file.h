// StagedFile: a file written under a temporary name beside its final name
// and moved over it once complete.
//
// The web server reads the page and the snapshot at any moment; with this a
// reader gets the old file or the new one, never a part of either. Every
// step goes through the platform's SystemCalls, so a test can fail any of
// them. Used on one thread at a time.
#pragma once

#include <cstdio>
#include <string>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

// The suffix of temporary files beside their final names.
inline constexpr const char* kStagedSuffix = ".tmp";

class StagedFile {
 public:
  // Opens the temporary file with fopen `mode` through `calls`, which must
  // outlive this object. The final file is not touched until Commit.
  StagedFile(SystemCalls& calls, const std::string& path, const char* mode);
  // Closes and removes the temporary file unless it was committed.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // The open temporary file, owned by this object; null when it could not
  // be opened (a missing or read-only folder, say).
  std::FILE* stream() const { return stream_; }

  // Writes `size` bytes to the stream, keeping the system's reason when
  // they cannot all be written. False then.
  bool Write(const void* data, size_t size);
  // Keeps `errorNumber` as the reason of a write into stream() that failed
  // (an encoder's), unless a reason is known already.
  void NoteWriteError(int errorNumber);

  // Closes the temporary file and renames it over the final name. False,
  // with the final file left as it was and the temporary file gone, when a
  // write, the close or the rename failed.
  bool Commit();

  // What went wrong at the open or the commit, with the system's reason,
  // its code and the path.
  Status Failure() const { return failure_; }

 private:
  void Discard();

  SystemCalls& calls_;
  std::string path_;
  std::string temporary_;
  std::FILE* stream_ = nullptr;
  bool opened_ = false;
  bool committed_ = false;
  int writeError_ = 0;  // errno of the first failed write
  Status failure_ = Status::Ok();
};

}  // namespace oculix
