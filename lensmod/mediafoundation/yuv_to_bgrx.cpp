/*
 * Turns packed, semi-planar and planar YUV pictures into tightly packed 32-bit pixels. Each
 * conversion walks the output in row order and differs only in where it finds a pixel's Y, U and
 * V; Put does the arithmetic for all of them. Chroma is repeated over the pixels that share it,
 * not interpolated.
 */
#include "lensmod/mediafoundation/yuv_to_bgrx.h"

#include <algorithm>

namespace lensmod {
namespace {

// Luma outside the video range overshoots: Y 255 with neutral chroma comes to 278 and is cut to
// 255.
uint8_t Clamp(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// BT.601, video range, in 1/256 steps.
void Put(int y, int u, int v, uint8_t* out) {
  // White, Y 235 with U and V at 128: 298 * 219 = 65262, plus 128 for rounding, shifted by 8,
  // gives 255.
  const int c = 298 * (y - 16);
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clamp((c + 516 * d + 128) >> 8);            // B
  out[1] = Clamp((c - 100 * d - 208 * e + 128) >> 8);  // G
  out[2] = Clamp((c + 409 * e + 128) >> 8);            // R
  out[3] = 255;
}

}  // namespace

void Yuy2ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                uint8_t* out) {
  for (int row = 0; row < height; ++row) {
    const uint8_t* in = picture + row * pitch;
    for (int x = 0; x < width; ++x, out += 4) {
      // Pixel 3 lies in the pair at byte 4, with its Y at byte 6.
      const uint8_t* pair = in + (x / 2) * 4;
      Put(pair[(x % 2) * 2], pair[1], pair[3], out);
    }
  }
}

void Nv12ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                int planeHeight, uint8_t* out) {
  const uint8_t* chroma = picture + planeHeight * pitch;
  for (int row = 0; row < height; ++row) {
    const uint8_t* luma = picture + row * pitch;
    const uint8_t* uv = chroma + (row / 2) * pitch;
    for (int x = 0; x < width; ++x, out += 4) {
      Put(luma[x], uv[(x / 2) * 2], uv[(x / 2) * 2 + 1], out);
    }
  }
}

void I420ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                int planeHeight, bool vFirst, uint8_t* out) {
  const ptrdiff_t halfPitch = pitch / 2;
  const uint8_t* first = picture + planeHeight * pitch;
  // Chroma rows are rounded up: a plane of 3 rows has 2.
  const uint8_t* second = first + ((planeHeight + 1) / 2) * halfPitch;
  const uint8_t* uPlane = vFirst ? second : first;
  const uint8_t* vPlane = vFirst ? first : second;
  for (int row = 0; row < height; ++row) {
    const uint8_t* luma = picture + row * pitch;
    const uint8_t* u = uPlane + (row / 2) * halfPitch;
    const uint8_t* v = vPlane + (row / 2) * halfPitch;
    for (int x = 0; x < width; ++x, out += 4) {
      Put(luma[x], u[x / 2], v[x / 2], out);
    }
  }
}

}  // namespace lensmod
