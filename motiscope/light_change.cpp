#include "motiscope/light_change.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "motiscope/row_kernels.h"

namespace oculix::motiscope {
namespace {

// The frame follows the background when their correlation is at least
// sqrt(kFollows / 64): about 0.55. An object in front of the background is
// unrelated to it, and 64 pixels leave such a block under 0.55 but once in
// tens of thousands; a block half covered by a person's edge may pass, and
// its other half is the person's, who still counts.
constexpr int64_t kFollows = 19;
// Light makes a block between 7 times darker and 6 times brighter; outside
// that the block is too dark to read or clipped.
constexpr int64_t kLeastGainQ8 = 36;
constexpr int64_t kMostGainQ8 = 1536;
// A pixel's spread is about three times its noise (the model drives it to
// four times its typical difference).
constexpr int64_t kSpreadPerNoise = 3;
// Light that moved a block's mean level by less than 4 grey levels did not
// change: its pixels changed for another reason.
constexpr int64_t kSameLevel = 4;
// A block shows structure of its own when what the fit leaves is above
// 2.5 times the noise; a background hidden when its own variation was
// above twice the noise.
constexpr double kOwnNoise = 2.5;
constexpr int64_t kHiddenNoise = 2;
// A faint background behind a blob: what is left beyond the fit at most
// twice the noise, and the gain at least 4 standard errors above zero.
constexpr double kFaintNoise = 2.0;
constexpr double kFaintT = 4.0;
// Under a dim new light the structure may show too faintly to tell on its
// own (gain 2 standard errors above zero); such a block takes the light
// only when the whole view's light changed.
constexpr double kWeakT = 2.0;

uint8_t Gray(const uint8_t* pixel) {
  const uint32_t rb = (pixel[0] + pixel[2] + 1u) >> 1;
  return static_cast<uint8_t>((rb + pixel[1] + 1u) >> 1);
}

// Fits frame = gain * background + offset to the block's sums (n^2 times
// the variances and covariance) and sets `fit` when the frame follows the
// background under new light; leaves it a change of structure otherwise.
void FitLine(int64_t n, int64_t sumB, int64_t sumF, int64_t varB, int64_t varF,
             int64_t cov, int64_t noise, BlockFit& fit) {
  if (cov <= 0 || varB < n * n || varF <= 0) return;
  const int64_t gainQ8 = cov * 256 / varB;
  if (gainQ8 < kLeastGainQ8 || gainQ8 > kMostGainQ8) return;
  // A change of light moves the block's level, by at least a third of the
  // fit's offset. Less, and what changed moved (leaves, a swaying view,
  // someone's edge) for the rules of motion to judge: a fit that explains the
  // change by contrast lost around the same level is the mark of motion (the
  // frame follows the background only in part, and the fit's gain shrinks with
  // it).
  const int64_t offset = (sumF * 256 - gainQ8 * sumB) / (256 * n);
  const int64_t shift = sumF - sumB;
  if (std::abs(shift) < kSameLevel * n ||
      3 * std::abs(shift) < std::abs(offset) * n) {
    return;
  }
  fit.gainQ8 = static_cast<int32_t>(gainQ8);
  fit.offset = static_cast<int32_t>(offset);
  // In doubles: the products overflow 64 bits.
  const double cov2 = static_cast<double>(cov) * static_cast<double>(cov);
  const double b2 = static_cast<double>(varB);
  // corr^2 = cov^2 / (varB varF) of at least kFollows / 64: the frame
  // follows the background.
  const bool follows = 64.0 * cov2 >= kFollows * b2 * static_cast<double>(varF);
  // Or the background shows through, faint, and nothing else does: the
  // frame's variation beyond the fit is the noise's, and the fit's gain
  // stands kFaintT times above its own uncertainty (t^2 = n cov^2 / (varB
  // residual)). An out-of-focus blob in front of the lens lets the edges
  // behind it through; an object hides them.
  const double residual = static_cast<double>(varF) - cov2 / b2;
  const double t2 = static_cast<double>(n) * cov2;
  const bool faint = residual <= kFaintNoise * static_cast<double>(noise) &&
                     t2 >= kFaintT * kFaintT * b2 * residual;
  if (follows || faint) {
    fit.light = BlockLight::kLit;
  } else if (t2 >= kWeakT * kWeakT * b2 * residual) {
    fit.light = BlockLight::kWeak;
  } else {
    fit.gainQ8 = 256;
    fit.offset = 0;
  }
}

}  // namespace

BlockFit CompareBlock(const uint8_t* rgb, size_t rgbStride,
                      const uint8_t* background, const uint8_t* state,
                      size_t stride, int columns, int rows) {
  // 64 pixels of 255 squared add up to well within 32 bits.
  int32_t sumB = 0, sumF = 0, sumBB = 0, sumFF = 0, sumBF = 0, spread = 0;
  for (int y = 0; y < rows; ++y) {
    const uint8_t* pixel = rgb + rgbStride * y;
    const uint8_t* b = background + stride * y;
    const uint8_t* s = state + stride * y;
    for (int x = 0; x < columns; ++x) {
      const int32_t f = Gray(pixel + 3 * x);
      sumB += b[x];
      sumF += f;
      sumBB += b[x] * b[x];
      sumFF += f * f;
      sumBF += b[x] * f;
      spread += s[x] & kSpreadMask;
    }
  }
  const int64_t n = int64_t{columns} * rows;
  BlockFit fit;
  fit.before = static_cast<int32_t>(sumB);
  fit.after = static_cast<int32_t>(sumF);
  if (n < 2) return fit;
  // n^2 times the variances and the covariance.
  const int64_t varB = n * sumBB - sumB * sumB;
  const int64_t varF = n * sumFF - sumF * sumF;
  const int64_t cov = n * sumBF - sumB * sumF;
  // n^2 times the noise variance: (spread / 3)^2 per pixel.
  const int64_t noise = spread * spread / (kSpreadPerNoise * kSpreadPerNoise);
  FitLine(n, sumB, sumF, varB, varF, cov, noise, fit);
  if (fit.light != BlockLight::kStructure) return fit;
  // Structure is told by what the fit leaves beyond the noise (something of
  // its own), or by a background clearly above the noise that the frame
  // does not follow (hidden). Short of both, the block is too flat to tell:
  // a dark ground at night, whose texture drowns in the noise.
  const double residual =
      static_cast<double>(varF) -
      (cov > 0 ? static_cast<double>(cov) * static_cast<double>(cov) /
                     static_cast<double>(std::max<int64_t>(varB, 1))
               : 0.0);
  const bool own = residual > kOwnNoise * static_cast<double>(noise);
  const bool hidden = varB > kHiddenNoise * noise;
  if (!own && !hidden) {
    // Only the level moved; relit by the ratio.
    fit.light = BlockLight::kFlat;
    fit.gainQ8 = static_cast<int32_t>(std::clamp<int64_t>(
        (sumF * 256 + sumB / 2) / std::max<int64_t>(sumB, 1), kLeastGainQ8,
        kMostGainQ8));
  }
  return fit;
}

void RelightBlock(uint8_t* background, uint8_t* state, size_t stride,
                  int columns, int rows, const BlockFit& fit) {
  for (int y = 0; y < rows; ++y) {
    uint8_t* b = background + stride * y;
    uint8_t* s = state + stride * y;
    for (int x = 0; x < columns; ++x) {
      const int32_t level = ((b[x] * fit.gainQ8 + 128) >> 8) + fit.offset;
      b[x] = static_cast<uint8_t>(std::clamp(level, 0, 255));
      s[x] = static_cast<uint8_t>(s[x] & kSpreadMask);
    }
  }
}

}  // namespace oculix::motiscope
