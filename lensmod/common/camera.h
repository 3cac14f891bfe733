// Camera: the state behind the module's exports. Holds the requested size
// and device, and while started, the capture thread, its source and the
// frame slot.
//
// Thread safety: every method may be called from any thread; calls are
// serialised.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "contract/frame_limits.h"

namespace lensmod {

// How long the first take waits for the source's first picture, even while
// the source cannot be opened, before it settles for grey.
inline constexpr int64_t kFirstFrameWaitUs = 5'000'000;
// How long a take waits in frame pace for the next frame.
inline constexpr int64_t kFramePaceWaitUs = 2'000'000;

class Camera {
 public:
  Camera();
  ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // False (and nothing changes) for a size out of range. A running camera
  // starts again at the new size, so frames always have the size asked
  // for last.
  bool SetResolution(int width, int height);
  bool SetDevice(int device);
  // Starts the capture thread on the source that the environment or the
  // device request names; does nothing when started already.
  bool Start();
  // Stops the thread and frees everything; safe when not started.
  void Stop();
  // Makes a frame newer than the last one current, waiting for it up to
  // two frame intervals of the source (at most 250 ms; a few seconds for
  // the very first frame); then the newest frame again, or grey while the
  // source is lost. True when it is a real picture, false for grey.
  bool Snap();
  // Copies the current frame, width() * height() * 3 bytes, to `frame`
  // (grey when not started); false when not started or `frame` is null.
  bool CopyFrame(uint8_t* frame);
  // True when the frame the last Snap made current is a real picture of
  // the source; false for grey, with the source's reason in `reason`.
  bool SourceState(std::string& reason);
  // Copies the source's own JPEG of the current frame to `out` and returns
  // its size; 0 when the frame has none (not an MJPEG camera, grey, not
  // started), -size when `capacity` is too small (nothing copied).
  int32_t CopyJpeg(uint8_t* out, int32_t capacity);
  // Copies an alarm's clip from the camera's own video (see
  // Lensmod_RecordClip); false when the camera's video cannot be copied.
  bool RecordClip(const std::string& path, int64_t beforeMs, int64_t afterMs,
                  int64_t longestMs);
  // True when RecordClip would copy a clip now.
  bool CanRecordClip();

 private:
  struct Running;
  bool StartLocked();
  void StopLocked();
  std::mutex mutex_;
  int width_ = oculix::kDefaultFrameWidth;
  int height_ = oculix::kDefaultFrameHeight;
  // The caller's last size was refused: its buffer holds that size, not
  // ours, so no frame may be copied into it.
  bool sizeRefused_ = false;
  int device_ = 0;
  std::unique_ptr<Running> running_;
};

}  // namespace lensmod
