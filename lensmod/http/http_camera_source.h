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

// The system's reader of clips and streams (FFmpeg, Media Foundation),
// and its reader of one picture served over the network (null: the general
// reader reads such a URL as a stream).
using GeneralReader = std::unique_ptr<FrameSource> (*)(
    const std::string& location, bool live, int width, int height,
    const std::atomic<bool>& stop);
using PictureReader =
    std::unique_ptr<FrameSource> (*)(const std::string& location, int width,
                                     int height, const std::atomic<bool>& stop);

// The reader of `location`: a live http:// URL is an HttpCameraSource with
// `general` and `picture` behind it; anything else is `general`'s.
std::unique_ptr<FrameSource> OpenLocation(const std::string& location,
                                          bool live, int width, int height,
                                          const std::atomic<bool>& stop,
                                          GeneralReader general,
                                          PictureReader picture);

class HttpCameraSource final : public FrameSource {
 public:
  // `makeOther` makes the general reader of the same URL when needed, told
  // whether the URL serves a single picture.
  using MakeOther = std::function<std::unique_ptr<FrameSource>(bool)>;
  HttpCameraSource(std::string url, int width, int height,
                   const std::atomic<bool>& stop, MakeOther makeOther);

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  ReadResult ReadPicture(uint8_t* out, size_t capacity, size_t& size,
                         std::string& error) override;
  bool Rewind() override { return false; }
  void Close() override;
  int64_t FrameIntervalUs() const override { return 0; }
  std::span<const uint8_t> OwnJpeg() const override;

 private:
  bool SwitchToOther(std::string& error);

  HttpMjpegSource mjpeg_;
  MakeOther makeOther_;
  std::unique_ptr<FrameSource> other_;
};

}  // namespace lensmod
