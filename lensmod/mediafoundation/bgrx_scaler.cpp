/*
 * Resamples in two stages. Configure works out, once per axis, which two source pixels feed each
 * output position and with what weight; Scale then walks those tables row by row and blends four
 * neighbours per pixel in integer arithmetic. When both sizes match, Scale skips the tables and
 * only reorders the channels.
 */
#include "lensmod/mediafoundation/bgrx_scaler.h"

#include <algorithm>
#include <cstring>

namespace lensmod {

bool BgrxScaler::Configure(int sourceWidth, int sourceHeight, int width,
                           int height) {
  // Zeroed sizes also undo an earlier successful setup: Scale returns at once when width_ is 0.
  if (sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) {
    sourceWidth_ = sourceHeight_ = width_ = height_ = 0;
    return false;
  }
  sourceWidth_ = sourceWidth;
  sourceHeight_ = sourceHeight;
  width_ = width;
  height_ = height;
  MakeTaps(sourceWidth, width, columns_);
  MakeTaps(sourceHeight, height, rows_);
  return true;
}

// Pixel centres line up: output i samples the source at
// (i + 0.5) * sourceSide / side - 0.5, clamped to the picture.
void BgrxScaler::MakeTaps(int sourceSide, int side, std::vector<Tap>& taps) {
  taps.resize(static_cast<size_t>(side));
  for (int i = 0; i < side; ++i) {
    // In 1/256 pixel. Halving 4 to 2, output 1 gives 3 * 4 * 256 / 4 - 128 = 640, so pixels 2 and
    // 3 with weight 128.
    const int64_t position256 =
        ((2 * static_cast<int64_t>(i) + 1) * sourceSide * 256) / (2 * side) -
        128;
    const int64_t clamped =
        std::clamp<int64_t>(position256, 0, (sourceSide - 1) * int64_t{256});
    Tap& tap = taps[static_cast<size_t>(i)];
    tap.first = static_cast<int>(clamped / 256);
    // At the last pixel first + 1 would lie outside the picture.
    tap.second = std::min(tap.first + 1, sourceSide - 1);
    tap.weight = static_cast<int>(clamped % 256);
  }
}

void BgrxScaler::Scale(const uint8_t* firstRow, ptrdiff_t pitch,
                       uint8_t* frame) const {
  if (width_ == 0) return;
  uint8_t* out = frame;
  if (width_ == sourceWidth_ && height_ == sourceHeight_) {
    for (int y = 0; y < height_; ++y) {
      const uint8_t* in = firstRow + y * pitch;
      for (int x = 0; x < width_; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    }
    return;
  }
  for (const Tap& row : rows_) {
    const uint8_t* top = firstRow + row.first * pitch;
    const uint8_t* bottom = firstRow + row.second * pitch;
    const int down = row.weight;
    for (const Tap& column : columns_) {
      const int right = column.weight;
      const uint8_t* a = top + column.first * 4;
      const uint8_t* b = top + column.second * 4;
      const uint8_t* c = bottom + column.first * 4;
      const uint8_t* d = bottom + column.second * 4;
      // Source channel k (B, G, R) lands in output byte 2 - k.
      for (int k = 0; k < 3; ++k) {
        // Weights sum to 256 per axis, so value is at most 255 * 65536, which fits an int; adding
        // 1 << 15 rounds to nearest.
        const int upper = a[k] * (256 - right) + b[k] * right;
        const int lower = c[k] * (256 - right) + d[k] * right;
        const int value = upper * (256 - down) + lower * down;
        out[2 - k] = static_cast<uint8_t>((value + (1 << 15)) >> 16);
      }
      out += 3;
    }
  }
}

}  // namespace lensmod
