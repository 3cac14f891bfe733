// A scriptable camera module for tests. Each export logs its call (but the
// per-frame Lensmod_SourceState); the frames are a fixed gradient of the
// requested size. Compile definitions OMIT_<Export> leave an export out, to
// test the loader's refusals.
//
// FAKE_SOURCE scripts whether the frame of each FastSnap is a real picture:
// comma-separated entries "1" (real) or "0" (the grey stand-in), each
// optionally "*count"; the last entry repeats. Without it every frame is
// real. A grey frame's reason is FAKE_SOURCE_REASON, or "no picture (test)".
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "contract/frame_limits.h"
#include "contract/module_exports.h"
#include "tests/fakes/fake_log.h"
#include "tests/fakes/fake_script.h"

namespace {
int32_t width = oculix::kDefaultFrameWidth;
int32_t height = oculix::kDefaultFrameHeight;

std::vector<bool> sourceScript;
size_t snaps = 0;  // FastSnap calls since InitForSnap
bool real = true;  // the frame of the last FastSnap

void ReadSourceScript() {
  sourceScript.clear();
  snaps = 0;
  real = true;
  const char* text = std::getenv("FAKE_SOURCE");
  if (text == nullptr) return;
  sourceScript = ExpandScript<bool>(
      text, [](const std::string& value) { return value == "1"; });
}
}  // namespace

#ifndef OMIT_InitCamera
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitCamera() {
  FakeLog("InitCamera");
  return 1;
}
#endif
#ifndef OMIT_UnInitCamera
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL UnInitCamera() {
  FakeLog("UnInitCamera");
  return 1;
}
#endif
#ifndef OMIT_SnapShot
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL SnapShot() {
  FakeLog("SnapShot");
  return 1;
}
#endif
#ifndef OMIT_CopyDC
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL CopyDC() {
  FakeLog("CopyDC");
  return 1;
}
#endif
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL InitForSnap() {
  FakeLog("InitForSnap");
  ReadSourceScript();
  return 1;
}
#ifndef OMIT_FastSnap
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL FastSnap() {
  FakeLog("FastSnap");
  if (!sourceScript.empty()) {
    real = sourceScript[snaps < sourceScript.size() ? snaps
                                                    : sourceScript.size() - 1];
  }
  ++snaps;
  return 1;
}
#endif
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL SaveSnap(const char*) {
  FakeLog("SaveSnap");
  return 1;
}
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL UnInitForSnap() {
  FakeLog("UnInitForSnap");
  return 1;
}
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL GetVideoXY() { return width; }
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL GetUVideoXY() { return height; }
#ifndef OMIT_GetVideoMemory
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
GetVideoMemory(unsigned char* frame) {
  FakeLog("GetVideoMemory");
  if (frame == nullptr) return 0;
  if (!real) {  // the module's grey stand-in
    std::memset(frame, 128, static_cast<size_t>(width) * height * 3);
    return 1;
  }
  // Red rises to the right, green downwards, blue is constant.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      unsigned char* pixel = frame + (static_cast<size_t>(y) * width + x) * 3;
      pixel[0] =
          static_cast<unsigned char>(width > 1 ? x * 255 / (width - 1) : 0);
      pixel[1] =
          static_cast<unsigned char>(height > 1 ? y * 255 / (height - 1) : 0);
      pixel[2] = 96;
    }
  }
  return 1;
}
#endif
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
SetDeviceNumber(int32_t device) {
  FakeLog("SetDeviceNumber %d", device);
  return 1;
}
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
SetDesiredResolution(int32_t w, int32_t h) {
  FakeLog("SetDesiredResolution %d %d", w, h);
  width = w;
  height = h;
  return 1;
}

#ifdef FAKE_JPEG_FRAME
#include <cstdlib>
// The camera's own JPEG: FAKE_JPEG_BYTES bytes (1000 when unset), a JPEG's
// start and end marker around a filler, as a camera of any size would send.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Lensmod_GetJpegFrame(unsigned char* out, int32_t capacity) {
  const char* text = std::getenv("FAKE_JPEG_BYTES");
  const int32_t size = text != nullptr ? std::atoi(text) : 1000;
  FakeLog("Lensmod_GetJpegFrame %d", capacity);
  if (size < 4) return 0;
  if (out == nullptr || capacity < size) return -size;
  std::memset(out, 0x55, static_cast<size_t>(size));
  out[0] = 0xFF;
  out[1] = 0xD8;
  out[size - 2] = 0xFF;
  out[size - 1] = 0xD9;
  return size;
}
#endif

#ifdef FAKE_RECORD_CLIP
// Copies clips of its own unless FAKE_RECORD_CLIP is "0"; logs each ask.
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL Lensmod_RecordClip(
    const char* path, int32_t beforeMs, int32_t afterMs, int32_t longestMs) {
  const char* text = std::getenv("FAKE_RECORD_CLIP");
  const int32_t copies = text != nullptr && std::string(text) == "0" ? 0 : 1;
  if (path == nullptr) return copies;
  FakeLog("Lensmod_RecordClip %s %d %d %d", path, beforeMs, afterMs, longestMs);
  return copies;
}
#endif

#ifndef OMIT_Lensmod_SourceState
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
Lensmod_SourceState(char* reason, int32_t size) {
  if (real) return 1;
  const char* text = std::getenv("FAKE_SOURCE_REASON");
  if (text == nullptr) text = "no picture (test)";
  if (reason != nullptr && size > 0) {
    std::strncpy(reason, text, static_cast<size_t>(size) - 1);
    reason[size - 1] = '\0';
  }
  return 0;
}
#endif
