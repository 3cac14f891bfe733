#include "publish/snapshot.h"

#include <cstdio>

#include "jpeg/jpeg_encoder.h"
#include "platform/platform_names.h"
#include "publish/staged_file.h"

namespace oculix {

void Snapshot::Announce() const { std::puts("New Jpeg Image ok"); }

Status Snapshot::Refresh(const unsigned char* frame) const {
  std::puts("Snap ok");
  std::printf("Pass Image JPEG Size (%u,%u) ok\n", width_, height_);
  std::puts(names::kSnapshotPassLine);
  std::printf("Writing JPEG File ");
  const Status written = Write(frame);
  if (written) {
    std::puts("ok");
    std::puts("JPEG write ok");
  } else {
    // The caller tells the operator why, on standard error.
    std::puts("failed");
  }
  return written;
}

Status Snapshot::Write(const unsigned char* frame) const {
  // Encoded beside the old picture and moved over it when complete.
  StagedFile file(calls_, path_, "wb");
  if (file.stream() == nullptr) {
    std::printf("Error opening output jpeg file %s\n!", path_.c_str());
    return file.Failure();
  }
  // Every parameter at the library's defaults (quality 75).
  std::string error;
  if (!jpeg::EncodeToFile({frame, width_, height_}, jpeg::kLibraryDefault,
                          file.stream(), error)) {
    std::printf("Error encoding jpeg file %s: %s\n", path_.c_str(),
                error.c_str());
    return Status::Failure("cannot encode " + path_ + ": " + error);
  }
  if (!file.Commit()) {
    std::printf("Error writing jpeg file %s\n", path_.c_str());
    return file.Failure();
  }
  return Status::Ok();
}

}  // namespace oculix
