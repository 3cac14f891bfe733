// HttpCameraSource: an http:// URL, read by HttpMjpegSource when it is an
// MJPEG camera whose pictures libjpeg can bring to the frame's size, and
// through the system's general reader (FFmpeg on Linux, loaded then; Media
// Foundation on Windows) when it is anything else.
//
// Not thread-safe: one capture thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "lensmod/common/source.h"
#include "lensmod/http/http_mjpeg_source.h"

namespace lensmod {

// The system's reader of clips and streams (FFmpeg, Media Foundation).
using GeneralReader = std::unique_ptr<FrameSource> (*)(
    const std::string& location, bool live, int width, int height,
    const std::atomic<bool>& stop);

// The reader of `location`: a live http:// URL is an HttpCameraSource with
// `general` behind it; anything else is `general`'s.
std::unique_ptr<FrameSource> OpenLocation(const std::string& location,
                                          bool live, int width, int height,
                                          const std::atomic<bool>& stop,
                                          GeneralReader general);

class HttpCameraSource final : public FrameSource {
 public:
  // `makeOther` makes the general reader of the same URL when needed.
  HttpCameraSource(std::string url, int width, int height,
                   const std::atomic<bool>& stop,
                   std::function<std::unique_ptr<FrameSource>()> makeOther);

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  bool Rewind() override { return false; }
  void Close() override;
  int64_t FrameIntervalUs() const override { return 0; }

 private:
  bool SwitchToOther(std::string& error);

  HttpMjpegSource mjpeg_;
  std::function<std::unique_ptr<FrameSource>()> makeOther_;
  std::unique_ptr<FrameSource> other_;
};

}  // namespace lensmod
