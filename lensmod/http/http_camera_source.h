// HttpCameraSource: an http:// URL, read by HttpMjpegSource when it is an
// MJPEG camera whose pictures libjpeg can bring to the frame's size, and
// through FFmpeg (loaded then) when it is anything else.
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

class HttpCameraSource final : public FrameSource {
 public:
  // `makeOther` makes the FFmpeg reader of the same URL when needed, told
  // whether the URL serves a single picture.
  using MakeOther = std::function<std::unique_ptr<FrameSource>(bool)>;
  HttpCameraSource(std::string url, int width, int height,
                   const std::atomic<bool>& stop, MakeOther makeOther);

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  bool Rewind() override { return false; }
  void Close() override;
  int64_t FrameIntervalUs() const override { return 0; }

 private:
  bool SwitchToOther(std::string& error);

  HttpMjpegSource mjpeg_;
  MakeOther makeOther_;
  std::unique_ptr<FrameSource> other_;
};

}  // namespace lensmod
