// The per-row steps of the motion analysis, as a table of plain functions.
//
// Each instruction set fills one table with the same results, bit for bit;
// the scalar table is the reference the others are tested against. The
// functions only touch the buffers they are given and keep no state, so
// they are safe to call from any thread on distinct buffers.
#pragma once

#include <cstdint>

namespace oculix::motiscope {

// Bounds of the per-pixel change threshold ("spread"); `high` at most
// kSpreadMask.
struct SpreadLimits {
  uint8_t low;
  uint8_t high;
};

// A pixel's state byte: its spread in the low six bits, and in the top two
// how many epochs of the model's clock it has been judged changed without a
// break (its age, in steps of kAgeStep).
inline constexpr uint8_t kSpreadMask = 0x3F;
inline constexpr uint8_t kAgeStep = 0x40;
// The age at which a changed pixel is taken into the background: three
// epochs.
inline constexpr uint8_t kAgeAbsorbed = 0xC0;

// Where countRow gathers a row's changes, a row of blocks 8 pixels wide: a
// block is a byte of a mask word, and each of the three tallies holds per
// mask word eight byte counters, one per block, that grow by
//   changed: the block's watched changed pixels,
//   counted: those of them that are crowded (the counted pixels),
//   turned:  its pixels counted in this frame or in `lastCounted`, not both;
// and `lastCounted` becomes the pixels counted in this frame. A counter
// must stay below 256: eight rows at most. Each row holds MaskWords(width)
// words plus kMaskPadding; `watched` is read only, and its bits past the
// row do not matter.
struct BlockGather {
  const uint64_t* watched;
  uint64_t* lastCounted;
  uint64_t* changed;
  uint64_t* counted;
  uint64_t* turned;
};

struct RowKernels {
  const char* name;

  // Grey level of each of `width` RGB pixels: avg(avg(r, b), g), where
  // avg(a, b) = (a + b + 1) / 2. Reads 3 * width bytes, writes width bytes.
  void (*grayRow)(const uint8_t* rgb, uint8_t* gray, int width);

  // Rescales a background row by a global gain in 1/256 steps (256 is 1.0,
  // at most 512): b = min(255, ((b * 256 + 128) * gain) >> 16).
  void (*scaleRow)(uint8_t* background, int width, uint32_t gainQ8);

  // One step of the per-pixel model (a Sigma-Delta estimator with selective
  // update) and the change mask of a row of `width` RGB pixels, with gray
  // their grey levels as grayRow computes them, s a pixel's spread and a
  // its age (see kSpreadMask):
  //   d = |gray - background|; the pixel is changed when d > s.
  //   A changed pixel teaches nothing: background and s stay, and a grows
  //   by kAgeStep when `epoch` is true. When a reaches kAgeAbsorbed the
  //   change has lasted: background becomes gray and a becomes 0.
  //   An unchanged pixel whose bit in `held` is set (it lies among changed
  //   pixels) teaches nothing either, and keeps its state.
  //   Any other pixel teaches the model: background moves one level toward
  //   gray, s one level toward 4 * d clamped to `limits` (so a spread within
  //   the limits stays within them), and a becomes 0.
  // The mask is a bit per pixel: bit x % 64 of changed[x / 64], and of
  // held[x / 64]. Writes MaskWords(width) words; bits past `width` are 0.
  void (*updateRow)(const uint8_t* rgb, uint8_t* background, uint8_t* state,
                    const uint64_t* held, uint64_t* changed, int width,
                    SpreadLimits limits, bool epoch);

  // The change mask of updateRow without teaching the model: reads the
  // background and state, writes only `changed`.
  void (*detectRow)(const uint8_t* rgb, const uint8_t* background,
                    const uint8_t* state, uint64_t* changed, int width);

  // Finds the pixels of the mask `row` that are changed and have at least
  // 3 changed neighbours among their 8 (isolated specks and thin lines drop
  // out), and gathers them in blocks of 8 columns (see BlockGather). Each
  // mask must be readable at word -1 and at the kMaskPadding words after
  // its last, where it holds 0. Sets the bits of `crowded` of every pixel,
  // changed or not, with at least 4 changed pixels in its 3x3
  // neighbourhood: MaskWords(width) words. The vector tables may read and
  // write up to kMaskPadding words more of `crowded` and of each row of
  // `gather`. Returns the number of pixels counted (watched, changed and
  // crowded).
  uint32_t (*countRow)(const uint64_t* above, const uint64_t* row,
                       const uint64_t* below, uint64_t* crowded, int width,
                       const BlockGather& gather);
};

// Words of a mask row of `width` pixels.
constexpr int MaskWords(int width) { return (width + 63) / 64; }

// Zero words a mask row needs after its last word (vector tables count up
// to eight words at a time, the last group reaching past the row).
constexpr int kMaskPadding = 8;

// The portable reference table.
const RowKernels& ScalarKernels();

}  // namespace oculix::motiscope
