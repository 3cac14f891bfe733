#include "lensmod/http/http_camera_source.h"

#include <utility>

#include "text/ascii_text.h"

namespace lensmod {

std::unique_ptr<FrameSource> OpenLocation(const std::string& location,
                                          bool live, int width, int height,
                                          const std::atomic<bool>& stop,
                                          GeneralReader general,
                                          PictureReader picture) {
  if (live && oculix::text::StartsWithIgnoringCase(location, "http://")) {
    return std::make_unique<HttpCameraSource>(
        location, width, height, stop, [=, &stop](bool singlePicture) {
          return singlePicture && picture != nullptr
                     ? picture(location, width, height, stop)
                     : general(location, true, width, height, stop);
        });
  }
  return general(location, live, width, height, stop);
}

HttpCameraSource::HttpCameraSource(std::string url, int width, int height,
                                   const std::atomic<bool>& stop,
                                   MakeOther makeOther)
    : mjpeg_(std::move(url), width, height, stop),
      makeOther_(std::move(makeOther)) {}

bool HttpCameraSource::SwitchToOther(std::string& error) {
  const bool singlePicture = mjpeg_.SinglePicture();
  mjpeg_.Close();
  other_ = makeOther_(singlePicture);
  return other_ != nullptr && other_->Open(error);
}

bool HttpCameraSource::Open(std::string& error) {
  if (other_) return other_->Open(error);
  if (mjpeg_.Open(error)) return true;
  return mjpeg_.NeedsOtherReader() && SwitchToOther(error);
}

ReadResult HttpCameraSource::Read(uint8_t* frame, std::string& error) {
  size_t size = 0;
  return ReadPicture(frame, 0, size, error);
}

ReadResult HttpCameraSource::ReadPicture(uint8_t* out, size_t capacity,
                                         size_t& size, std::string& error) {
  size = 0;
  if (other_) return other_->Read(out, error);
  const ReadResult result = mjpeg_.ReadPicture(out, capacity, size, error);
  if (result != ReadResult::kFailed || !mjpeg_.NeedsOtherReader()) {
    return result;
  }
  if (!SwitchToOther(error)) return ReadResult::kFailed;
  return other_->Read(out, error);
}

std::span<const uint8_t> HttpCameraSource::OwnJpeg() const {
  return other_ ? other_->OwnJpeg() : mjpeg_.OwnJpeg();
}

void HttpCameraSource::Close() {
  mjpeg_.Close();
  if (other_) other_->Close();
}

}  // namespace lensmod
