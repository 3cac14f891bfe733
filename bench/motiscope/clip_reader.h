// Reads a video file frame by frame as RGB, 3 bytes a pixel, rows from the
// top, at the clip's own size (FFmpeg's libraries).
//
// Not thread-safe; one reader per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace oculix::motiscope::bench {

class ClipReader {
 public:
  // Opens `path`; on failure error() tells why and Next returns false.
  explicit ClipReader(const std::string& path);
  ~ClipReader();
  ClipReader(const ClipReader&) = delete;
  ClipReader& operator=(const ClipReader&) = delete;

  const std::string& error() const { return error_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Decodes the next frame into `rgb` (resized to width * height * 3).
  // Returns false at the end of the clip or on an error.
  bool Next(std::vector<uint8_t>& rgb);

 private:
  struct Codec;
  std::unique_ptr<Codec> codec_;
  std::string error_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace oculix::motiscope::bench
