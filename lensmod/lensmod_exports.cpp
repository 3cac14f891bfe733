// The module's C exports: a thin shell over one Camera.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "contract/module_exports.h"
#include "lensmod/common/camera.h"

namespace {

// Destroyed when the library is unloaded or the process ends, which stops
// a capture thread that was never uninitialised.
lensmod::Camera camera;

}  // namespace

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitCamera() {
  return camera.Start() ? 1 : 0;
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL UnInitCamera() {
  camera.Stop();
  return 1;
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitForSnap() { return 1; }

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL UnInitForSnap() { return 1; }

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL FastSnap() {
  return camera.Snap() ? 1 : 0;
}

// Same as FastSnap: the newest frame is always the one to take.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL SnapShot() {
  return camera.Snap() ? 1 : 0;
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
GetVideoMemory(unsigned char* frame) {
  return camera.CopyFrame(frame) ? 1 : 0;
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
SetDeviceNumber(int32_t device) {
  return camera.SetDevice(device) ? 1 : 0;
}

OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
SetDesiredResolution(int32_t width, int32_t height) {
  return camera.SetResolution(width, height) ? 1 : 0;
}

// 1 when the frame the last FastSnap handed out is a real picture, 0 for
// the grey stand-in; then the source's reason goes to `reason`,
// NUL-terminated, cut to `size` bytes (at a whole UTF-8 character).
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Lensmod_SourceState(char* reason, int32_t size) {
  std::string why;
  const bool real = camera.SourceState(why);
  if (reason != nullptr && size > 0) {
    size_t length = std::min(why.size(), static_cast<size_t>(size) - 1);
    if (length < why.size()) {
      while (length > 0 &&
             (static_cast<unsigned char>(why[length]) & 0xC0) == 0x80) {
        --length;
      }
    }
    std::memcpy(reason, why.data(), length);
    reason[length] = '\0';
  }
  return real ? 1 : 0;
}

// The camera's own JPEG of the frame the last FastSnap handed out: its size,
// 0 when there is none (the host encodes one), -size when `capacity` is too
// small.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Lensmod_GetJpegFrame(unsigned char* out, int32_t capacity) {
  return camera.CopyJpeg(out, capacity);
}

// Copies an alarm's clip from the camera's own H.264 or H.265 video into
// the MP4 file `path`: 1 when it does, 0 when the host must make it. A
// null `path` asks whether it would.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL Lensmod_RecordClip(
    const char* path, int32_t beforeMs, int32_t afterMs, int32_t longestMs) {
  if (path == nullptr) return camera.CanRecordClip() ? 1 : 0;
  if (*path == '\0' || beforeMs < 0 || afterMs < 0 || longestMs <= 0) {
    return 0;
  }
  return camera.RecordClip(path, beforeMs, afterMs, longestMs) ? 1 : 0;
}

OCULIX_EXPORT_EVERY(OCULIX_CAMERA_EXPORTS)
