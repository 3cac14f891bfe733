// ClipEncoder: JPEG frames in, an MP4 clip (H.264) out, through FFmpeg's
// libraries.
//
// H.264 in MP4 with its index first plays in every current browser,
// Safari on iPhones included, from the first bytes on. libx264 encodes it
// on one thread for half the CPU of the VP8 of earlier versions or less, at
// their quality and about their bytes; see bench/alarm for the measurements
// behind the choice. FFmpeg is loaded at the first clip, not at start-up: a
// monitor that never sees an alarm never maps FFmpeg's large tree of libraries.
// A build without FFmpeg (the Windows one) has an encoder that always fails
// with the reason.
//
// Not thread-safe: one encoder per thread; Load may be called from any
// thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/status.h"

namespace oculix {

// Bytes of zeros that must follow each JPEG handed to AddJpeg, within its
// buffer: the decoder reads ahead.
inline constexpr size_t kClipJpegPadding = 64;

class ClipEncoder final {
 public:
  // False for a build without FFmpeg, where every clip fails.
  static bool BuiltIn();
  // Loads the libraries once (later calls return the first outcome).
  static Status Load();

  ClipEncoder();
  // Frees everything; a clip not finished is left as it is.
  ~ClipEncoder();
  ClipEncoder(const ClipEncoder&) = delete;
  ClipEncoder& operator=(const ClipEncoder&) = delete;

  // Starts a clip of `width` x `height` (even sizes; odd ones lose their
  // last column or row) written to `out`, a file open for reading too
  // ("w+b": the index is moved before the frames in a second pass over the
  // file), which stays open (the caller closes it after Finish).
  Status Open(std::FILE* out, uint32_t width, uint32_t height);
  // Adds the JPEG picture of `size` bytes (followed by kClipJpegPadding
  // zeros) shown from `atMs` after the clip's start, scaled to the clip's
  // size. A time not after the last frame's is moved just after it. A
  // picture that cannot be decoded is skipped with a failure; the clip
  // goes on.
  Status AddJpeg(const uint8_t* jpeg, size_t size, int64_t atMs);
  // Failure once a write into the file failed (the disk is full, say),
  // with the reason; a clip is then lost.
  Status Written() const;
  // Writes the frames still held by the encoder and the clip's index,
  // moving the frames along to put the index before them.
  Status Finish();

  // Frames in the clip so far.
  int frames() const { return frames_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  int frames_ = 0;
};

}  // namespace oculix
