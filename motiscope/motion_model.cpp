#include "motiscope/motion_model.h"

#include <cstddef>
#include <cstring>

#include "motiscope/exposure_gain.h"

namespace oculix::motiscope {
namespace {

// A pixel's threshold never falls below 10 grey levels (a flat, noise-free
// view must not report rounding) nor rises above 64 (a restless pixel,
// leaves in the wind, stays able to see a person).
constexpr SpreadLimits kLimits{10, 64};
// Threshold of a pixel whose noise is not known yet: high enough that the
// noise of a plain camera does not show in the first frames, while the
// model learns the real value a level per frame.
constexpr uint8_t kInitialSpread = 24;

// Rows of the frame fetched ahead of the one being analysed.
constexpr int kFetchAhead = 2;

// A zero word before each mask row and the padding after it.
size_t RowStride(int width) {
  return static_cast<size_t>(MaskWords(width)) + 1 + kMaskPadding;
}

uint64_t* MaskRow(MotionModel& model, int index) {
  return model.maskRows.data() + index * RowStride(model.width) + 1;
}

void Seed(MotionModel& model, const uint8_t* rgb, const RowKernels& kernels) {
  const size_t width = static_cast<size_t>(model.width);
  for (int y = 0; y < model.height; ++y) {
    kernels.grayRow(rgb + 3 * width * y, model.background.data() + width * y,
                    model.width);
  }
  std::memset(model.spread.data(), kInitialSpread, model.spread.size());
  model.seeded = true;
}

}  // namespace

void ResetModel(MotionModel& model, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * height;
  model.width = width;
  model.height = height;
  model.seeded = false;
  model.background.assign(pixels, 0);
  model.spread.assign(pixels, 0);
  // Mask rows 0 to 2 rotate; row 3 stays zero and stands for the rows
  // beyond the top and bottom edges.
  model.maskRows.assign(4 * RowStride(width), 0);
}

uint32_t AnalyseFrame(MotionModel& model, const uint8_t* rgb,
                      const RowKernels& kernels) {
  if (!model.seeded) {
    Seed(model, rgb, kernels);
    return 0;
  }
  const int width = model.width;
  const int height = model.height;
  const size_t stride = static_cast<size_t>(width);
  const uint32_t gain =
      EstimateGain(rgb, model.background.data(), width, height);
  const uint64_t* outside = MaskRow(model, 3);
  uint32_t changed = 0;
  for (int y = 0; y < height; ++y) {
    // The frame is read once; asking for it ahead as non-temporal keeps it
    // from pushing the model, read every frame, out of the cache.
    if (y + kFetchAhead < height) {
      const uint8_t* ahead = rgb + 3 * stride * (y + kFetchAhead);
      for (size_t at = 0; at < 3 * stride; at += 64) {
        __builtin_prefetch(ahead + at, 0, 0);
      }
    }
    uint8_t* background = model.background.data() + stride * y;
    if (gain != kUnitGain) kernels.scaleRow(background, width, gain);
    kernels.updateRow(rgb + 3 * stride * y, background,
                      model.spread.data() + stride * y, MaskRow(model, y % 3),
                      width, kLimits);
    // Row y - 1 has both its neighbours now.
    if (y >= 1) {
      const uint64_t* above = y >= 2 ? MaskRow(model, (y - 2) % 3) : outside;
      changed += kernels.countRow(above, MaskRow(model, (y - 1) % 3),
                                  MaskRow(model, y % 3), width);
    }
  }
  const uint64_t* above =
      height >= 2 ? MaskRow(model, (height - 2) % 3) : outside;
  changed +=
      kernels.countRow(above, MaskRow(model, (height - 1) % 3), outside, width);
  return changed;
}

}  // namespace oculix::motiscope
