// A scriptable camera module for tests. Each export logs its call; the
// frames are a fixed gradient of the requested size. Compile definitions
// OMIT_<Export> leave an export out, to test the loader's refusals.
#include <cstdint>
#include <cstring>

#include "contract/module_abi.h"
#include "tests/fakes/fake_log.h"

namespace {
int32_t width = 640;
int32_t height = 480;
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
  return 1;
}
#ifndef OMIT_FastSnap
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL FastSnap() {
  FakeLog("FastSnap");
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
OCULIX_MODULE_EXPORT int32_t OCULIX_MODULE_CALL
GetVideoMemory(unsigned char* frame) {
  FakeLog("GetVideoMemory");
  if (frame == nullptr) return 0;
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
