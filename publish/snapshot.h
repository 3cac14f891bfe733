// Snapshot: the camera's view published as one JPEG file ("cap.jpg"),
// encoded at each refresh straight from the frame buffer.
//
// The file is replaced whole (see StagedFile): a viewer gets the old
// picture or the new one, never a part. Used on the one thread of oculix.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

class Snapshot final {
 public:
  // Pictures of `width` x `height` pixels written to `path` through
  // `calls`, which must outlive this object.
  Snapshot(SystemCalls& calls, std::string path, uint32_t width,
           uint32_t height)
      : calls_(calls), path_(std::move(path)), width_(width), height_(height) {}

  // Tells the console that snapshots follow: "New Jpeg Image ok".
  void Announce() const;

  // Encodes `frame` (width * height pixels of 3 bytes, red, green, blue,
  // rows from the top) into the file, with the refresh's console lines.
  // The lines that say the file was written come only when it was; a
  // failure gives its reason, leaves the last picture in place, and the
  // next refresh tries again.
  Status Refresh(const unsigned char* frame) const;

 private:
  Status Write(const unsigned char* frame) const;

  SystemCalls& calls_;
  std::string path_;
  uint32_t width_;
  uint32_t height_;
};

}  // namespace oculix
