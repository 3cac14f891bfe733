// HttpMjpegSource: an HTTP MJPEG camera (multipart/x-mixed-replace, and the
// chunked multipart stream of `ffmpeg -f mpjpeg -listen 1`) read over a
// plain socket (CameraSocket) and decoded by libjpeg-turbo straight into the
// frame, without FFmpeg: the cheapest way to watch the commonest IP camera.
//
// Everything the camera sends is bounded: the answer's headers, each part's
// headers, and each picture (4 bytes a pixel of the frame plus 1 MB); a
// larger picture, announced or not, fails the connection before it is read.
// A connection that yields no decodable picture within the picture limit
// (5 s) fails too, whatever bytes it sends.
//
// A single picture (image/jpeg with its length announced) is read once; the
// next read reports the end, and the capture thread holds the picture.
//
// A URL this reader cannot serve (no multipart answer, a redirect, digest
// authentication, pictures that libjpeg's own scaling cannot bring to the
// frame's size) is reported as such, and the caller reads it through FFmpeg
// instead.
//
// Not thread-safe: one capture thread. Blocking waits end soon after `stop`.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "lensmod/common/jpeg_decoder.h"
#include "lensmod/common/source.h"
#include "lensmod/http/camera_socket.h"

namespace lensmod {

class HttpMjpegSource final : public FrameSource {
 public:
  struct Limits {
    int64_t pictureUs = 5'000'000;  // longest time without a picture
    // The clock of that time; tests give one they move by hand.
    int64_t (*now)() = SteadyNowUs;
  };

  HttpMjpegSource(std::string url, int width, int height,
                  const std::atomic<bool>& stop, Limits limits);
  HttpMjpegSource(std::string url, int width, int height,
                  const std::atomic<bool>& stop)
      : HttpMjpegSource(std::move(url), width, height, stop, Limits{}) {}
  ~HttpMjpegSource() override;
  HttpMjpegSource(const HttpMjpegSource&) = delete;
  HttpMjpegSource& operator=(const HttpMjpegSource&) = delete;

  bool Open(std::string& error) override;
  ReadResult Read(uint8_t* frame, std::string& error) override;
  // Copies pictures that come out at the frame's size undecoded.
  ReadResult ReadPicture(uint8_t* out, size_t capacity, size_t& size,
                         std::string& error) override;
  bool Rewind() override { return false; }
  void Close() override;
  int64_t FrameIntervalUs() const override { return 0; }
  std::span<const uint8_t> OwnJpeg() const override { return lastJpeg_; }

  // After a failed Open or Read: the URL needs another reader (FFmpeg).
  bool NeedsOtherReader() const { return otherReader_; }
  // While open: the URL serves a single picture.
  bool SinglePicture() const { return singlePicture_ != std::string::npos; }

 private:
  enum class Got { kOk, kFailed };
  Got Connect(std::string& error);
  Got Outcome(CameraSocket::Status status, std::string& error) const;
  Got ReadAnswer(std::string& error);
  // ReadAnswer's steps: the headers, the status, what the body holds.
  Got ReadHead(std::string& head, std::string& error);
  Got CheckStatus(const std::string& status, const std::string& authenticate,
                  std::string& error);
  Got TakeContentType(const std::string& type, const std::string& length,
                      std::string& error);
  Got TakeSinglePicture(const std::string& length, std::string& error);
  Got ReadMore(std::string& error);
  Got BodyMore(std::string& error);
  Got ChunkFraming(std::string& error);
  // The line starting `from` bytes into the unread body: its text ends at
  // `end` (before CRLF or a bare LF), the next line starts at `next`.
  Got FindLine(size_t from, size_t limit, size_t& end, size_t& next,
               std::string& error);
  Got TakePicture(const uint8_t*& data, size_t& size, std::string& error);
  Got NextPicture(const uint8_t*& data, size_t& size, std::string& error);
  // NextPicture's steps: the boundary, the part's headers, the picture.
  Got LearnBoundary(std::string& error);
  Got FindInBody(const std::string& what, size_t limit, size_t& at,
                 std::string& error);
  Got PassBoundary(std::string& error);
  Got ReadPartHeaders(size_t& contentLength, std::string& error);
  Got ReadAnnounced(size_t length, const uint8_t*& data, size_t& size,
                    std::string& error);
  Got ReadUpToBoundary(const uint8_t*& data, size_t& size, std::string& error);

  const std::string url_;
  const int width_;
  const int height_;
  const std::atomic<bool>& stop_;
  const Limits limits_;
  const size_t maxPicture_;
  JpegDecoder jpeg_;
  CameraSocket socket_;
  int64_t deadlineUs_ = 0;
  std::string timeoutText_;
  bool otherReader_ = false;
  // Raw bytes from the socket, and the body after de-chunking.
  std::vector<uint8_t> raw_;
  size_t rawStart_ = 0;
  bool chunked_ = false;
  size_t chunkLeft_ = 0;
  bool chunkNeedsCrlf_ = false;
  std::vector<uint8_t> body_;
  size_t bodyStart_ = 0;
  std::string boundary_;  // with its leading "--"
  // The size of the one picture of a single-picture answer, or npos.
  size_t singlePicture_ = std::string::npos;
  bool pictureRead_ = false;
  std::span<const uint8_t> lastJpeg_;  // in body_, the last picture decoded
};

}  // namespace lensmod
