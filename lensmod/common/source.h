// FrameSource: one kind of picture source behind the capture thread (a clip
// or stream, a camera device, the demo scene).
//
// Every source writes frames of exactly the size it was made for, RGB,
// 3 bytes a pixel, rows from the top. A source is used by one thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lensmod {

class PacketSink;

enum class ReadResult {
  kFrame,   // a frame was written
  kEnd,     // a clip reached its end
  kFailed,  // the source failed or was lost; `error` says why
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  // Opens the source, closing whatever was open. On failure `error` says
  // why.
  virtual bool Open(std::string& error) = 0;
  // Writes the next frame into `frame` (width * height * 3 bytes).
  virtual ReadResult Read(uint8_t* frame, std::string& error) = 0;
  // As Read, but a source of JPEG pictures that come out at the frame's
  // size may write the picture itself, `size` bytes, instead of decoding
  // it: it is decoded only when it is wanted, straight into the caller's
  // frame. `size` is 0 when `out` holds a decoded frame (a picture larger
  // than `capacity`, a frame's bytes, or a source that always decodes).
  virtual ReadResult ReadPicture(uint8_t* out, size_t capacity, size_t& size,
                                 std::string& error) {
    (void)capacity;
    size = 0;
    return Read(out, error);
  }
  // Goes back to the first frame of a clip; false when that takes a reopen.
  virtual bool Rewind() = 0;
  virtual void Close() = 0;
  // Time between frames of a clip, which the capture thread paces; 0 for a
  // live source, which paces itself. Valid after Open.
  virtual int64_t FrameIntervalUs() const = 0;
  // The source's own JPEG bytes of the frame the last Read wrote (an MJPEG
  // camera's picture), valid until the next call on the source; empty when
  // the frame was not a JPEG of its own.
  virtual std::span<const uint8_t> OwnJpeg() const { return {}; }
};

struct SourceChoice;

// Makes the source that `choice` names, for frames of width x height.
// Blocking reads of the source give up soon after `stop` becomes true.
// A live stream hands its compressed video packets to `sink` too, when
// the platform's reader can (null: none).
std::unique_ptr<FrameSource> MakeSource(const SourceChoice& choice, int width,
                                        int height,
                                        const std::atomic<bool>& stop,
                                        PacketSink* sink = nullptr);

// A clip, the file at `location`, or when `live` a stream, the URL
// `location`; the file that implements it is chosen by the build for each
// platform.
std::unique_ptr<FrameSource> OpenMediaLocation(const std::string& location,
                                               bool live, int width, int height,
                                               const std::atomic<bool>& stop,
                                               PacketSink* sink = nullptr);

// The platform's camera number `device`; the file that implements it is
// chosen by the build for each platform.
std::unique_ptr<FrameSource> OpenCameraDevice(int device, int width, int height,
                                              const std::atomic<bool>& stop);
// How messages name camera number `device`.
std::string CameraDeviceLabel(int device);

}  // namespace lensmod
