#include "motiscope/exposure_gain.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace oculix::motiscope {
namespace {

// About 8 whole rows, 80 samples each, whatever the frame size: rows are
// read in streams the processor fetches ahead, not scattered lines that each
// wait for memory, and each row read costs about as much as the main pass
// spends on 8 rows.
constexpr int kRows = 8;
constexpr int kSamplesPerRow = 80;
// Background levels whose ratio is meaningful: away from black, where noise
// dominates, and from white, where the sensor clips.
constexpr int kDarkest = 16;
constexpr int kBrightest = 239;
constexpr int kMinSamples = 32;
constexpr uint32_t kDeadZone = 4;  // 1.6 percent
constexpr uint32_t kLowestGain = 128;
constexpr uint32_t kHighestGain = 510;  // bin 511 holds every ratio above
// A change of exposure moves every sample alike: more than half of them
// within 3 percent of the median, whatever covers the rest.
constexpr uint32_t kAgreement = 8;
constexpr uint32_t kAgreeingShare = 1;
constexpr uint32_t kAgreeingOf = 2;

// (1 << 24) / b, so that (f * reciprocal[b]) >> 16 = f * 256 / b.
constexpr std::array<uint32_t, 256> MakeReciprocals() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 1; b < 256; ++b) table[b] = (1u << 24) / b;
  return table;
}
constexpr std::array<uint32_t, 256> kReciprocal = MakeReciprocals();

}  // namespace

uint32_t EstimateGain(const uint8_t* rgb, const uint8_t* background, int width,
                      int height) {
  // Ask for every line of the sampled rows first, so the memory system
  // fetches them all at once instead of one stall per row.
  const int rowStep = std::max(16, height / kRows);
  const int pixelStep = std::max(4, width / kSamplesPerRow);
  const size_t stride = static_cast<size_t>(width);
  for (int y = rowStep / 2; y < height; y += rowStep) {
    for (size_t at = 0; at < 3 * stride; at += 64) {
      __builtin_prefetch(rgb + 3 * stride * y + at);
    }
    for (size_t at = 0; at < stride; at += 64) {
      __builtin_prefetch(background + stride * y + at);
    }
  }
  // Ratios in 1/256 steps, clamped to the bins 0..511.
  std::array<uint32_t, 512> histogram{};
  uint32_t samples = 0;
  for (int y = rowStep / 2; y < height; y += rowStep) {
    for (int x = pixelStep / 2; x < width; x += pixelStep) {
      const size_t at = stride * y + x;
      const int b = background[at];
      if (b < kDarkest || b > kBrightest) continue;
      const uint8_t* pixel = rgb + 3 * at;
      const uint32_t rb = (pixel[0] + pixel[2] + 1u) >> 1;
      const uint32_t f = (rb + pixel[1] + 1u) >> 1;
      if (f == 0 || f == 255) continue;  // clipped: the ratio is unknown
      const uint32_t ratio = (f * kReciprocal[b]) >> 16;
      ++histogram[ratio > 511 ? 511 : ratio];
      ++samples;
    }
  }
  if (samples < kMinSamples) return kUnitGain;
  uint32_t seen = 0;
  uint32_t median = 0;
  while (2 * (seen + histogram[median]) < samples) seen += histogram[median++];
  const uint32_t offset =
      median > kUnitGain ? median - kUnitGain : kUnitGain - median;
  if (offset <= kDeadZone || median < kLowestGain || median > kHighestGain) {
    return kUnitGain;
  }
  // The whole view must agree: a cloud's shadow over part of it, or a
  // large object, darkens only that part, and the rest must not be
  // rescaled with it.
  uint32_t agreeing = 0;
  const uint32_t highest = std::min<uint32_t>(median + kAgreement, 511);
  for (uint32_t bin = median - kAgreement; bin <= highest; ++bin) {
    agreeing += histogram[bin];
  }
  if (agreeing * kAgreeingOf < samples * kAgreeingShare) return kUnitGain;
  return median;
}

}  // namespace oculix::motiscope
