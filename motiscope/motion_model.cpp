#include "motiscope/motion_model.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "motiscope/exposure_gain.h"

namespace oculix::motiscope {
namespace {

// A pixel's threshold never falls below 10 grey levels (a flat, noise-free
// view must not report rounding) nor rises above 63 (a restless pixel,
// leaves in the wind, stays able to see a person; the most its six bits
// hold).
constexpr SpreadLimits kLimits{10, kSpreadMask};

// A changed pixel's age grows at the first frame of each epoch, and the
// pixel is absorbed at the third: after more than two epochs and at most
// three (plus a frame or two) of change without a break. 20 seconds make that
// 40 to 60 seconds at any frame rate: a person standing still stays counted
// well past 30 seconds, and a lasting change is gone well within the two
// minutes after which oculix can alarm again. A gap in the frames (a lost
// camera) counts as one epoch at most.
constexpr uint32_t kEpochMs = 20000;

// While settling (kSettleFrames, in the header), every frame that teaches
// ages the changed pixels, so a change is absorbed at the third teaching
// frame: 6 frames.

// Rows take turns to teach the model: row y on the frames where y and the
// frame's number agree modulo kTeachPhases; on the others its pixels are
// only compared, which reads the model without writing it and costs much
// less. A pixel still learns 2.5 (at 5 frames a second) to 15 (at 30) levels
// a second, well above the drift the per-pixel model must follow: a
// frame-wide change beyond 1.6 percent is applied to the background by the
// exposure gain first.
constexpr int kTeachPhases = 2;

// Threshold of a pixel whose noise is not known yet: high enough that the
// noise of a plain camera does not show in the first frames, while the
// model learns the real value a level each time the pixel teaches.
constexpr uint8_t kInitialSpread = 24;

// Blocks are 8x8 pixels: a byte of a mask word wide.
constexpr int kBlockSide = 8;
// The share of a block, in 64ths, its changed pixels must fill for it to
// count: a person fills blocks, rain and snow leave a few pixels in each.
constexpr uint32_t kFill = 28;
// A restless block counts only when this many 64ths of it are changed, in
// at least kSteadyFrames frames in a row.
constexpr uint32_t kRestlessFill = 48;
constexpr uint8_t kSteadyFrames = 3;
// A block of which this many pixels of 64 are changed, with or without
// changed neighbours, counts whole when it is not restless.
constexpr uint32_t kPooled = 20;
// A block's unrest loses a 64th a frame (it is forgotten within about
// ten seconds at 10 frames a second) and gains its pixels that
// turned counted or uncounted: a person walking through adds a block's
// worth as they come and as they go, leaves in the wind add some every
// frame. Above kRestless the block is restless.
constexpr int kUnrestDecayShift = 6;
constexpr uint32_t kRestless = 192;
constexpr uint32_t kMostTurns = 12;

// Per byte of `bits`, its number of set bits.
uint64_t ByteCounts(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  return (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
}

// Rows of the frame fetched ahead of the one being analysed.
constexpr int kFetchAhead = 2;

// Mask rows kept while the frame is analysed; one more, all zero, stands for
// the rows beyond the top and bottom edges.
constexpr int kMaskRing = 4;

// A zero word before each mask row and the padding after it.
size_t RowStride(int width) {
  return static_cast<size_t>(MaskWords(width)) + 1 + kMaskPadding;
}

uint64_t* MaskRow(MotionModel& model, int index) {
  return model.maskRows.data() + index * RowStride(model.width) + 1;
}

void Seed(MotionModel& model, const uint8_t* rgb, const RowKernels& kernels,
          uint32_t nowMs) {
  const size_t width = static_cast<size_t>(model.width);
  for (int y = 0; y < model.height; ++y) {
    kernels.grayRow(rgb + 3 * width * y, model.background.data() + width * y,
                    model.width);
  }
  std::memset(model.state.data(), kInitialSpread, model.state.size());
  model.epochStartMs = nowMs;
  model.frames = 0;
  model.epochFramesLeft = 0;
  std::fill(model.held.begin(), model.held.end(), 0);
  std::fill(model.lastCounted.begin(), model.lastCounted.end(), 0);
  std::fill(model.blockCounts.begin(), model.blockCounts.end(), 0);
  std::fill(model.blockTurns.begin(), model.blockTurns.end(), 0);
  std::fill(model.blockChanged.begin(), model.blockChanged.end(), 0);
  std::fill(model.unrest.begin(), model.unrest.end(), 0);
  std::fill(model.filled.begin(), model.filled.end(), 0);
  model.seeded = true;
}

// Adds row r's changed and counted pixels (changed, with enough changed
// neighbours, watched) to the block row being gathered, and keeps the
// counted ones for the next frame.
void GatherRow(MotionModel& model, int r, const uint64_t* changed,
               const uint64_t* crowded) {
  const int words = MaskWords(model.width);
  uint64_t* last = model.lastCounted.data() + static_cast<size_t>(r) * words;
  const uint64_t* watch =
      model.watched.empty()
          ? nullptr
          : model.watched.data() + static_cast<size_t>(r) * words;
  for (int w = 0; w < words; ++w) {
    const uint64_t seen = watch != nullptr ? changed[w] & watch[w] : changed[w];
    // Most of a view is calm: nothing to add.
    if ((seen | last[w]) == 0) continue;
    const uint64_t counted = seen & crowded[w];
    model.blockChanged[w] += ByteCounts(seen);
    model.blockCounts[w] += ByteCounts(counted);
    model.blockTurns[w] += ByteCounts(counted ^ last[w]);
    last[w] = counted;
  }
}

// Whether the eight blocks from `first` are neither restless nor filled.
bool Calm(const MotionModel& model, size_t first) {
  uint64_t unrest[2], filled;
  std::memcpy(unrest, model.unrest.data() + first, sizeof unrest);
  std::memcpy(&filled, model.filled.data() + first, sizeof filled);
  return (unrest[0] | unrest[1] | filled) == 0;
}

// Judges the blocks of the block row that ends at row r, and returns the
// pixels they count.
uint32_t JudgeBlockRow(MotionModel& model, int r) {
  const int words = MaskWords(model.width);
  const int blockRow = r / kBlockSide;
  const uint32_t rows = static_cast<uint32_t>(r - blockRow * kBlockSide + 1);
  uint32_t total = 0;
  for (int w = 0; w < words; ++w) {
    const uint64_t changed = model.blockChanged[w];
    const uint64_t counts = model.blockCounts[w];
    const uint64_t turns = model.blockTurns[w];
    model.blockChanged[w] = 0;
    model.blockCounts[w] = 0;
    model.blockTurns[w] = 0;
    const size_t first = (static_cast<size_t>(blockRow) * words + w) * 8;
    // Eight calm blocks that have nothing to forget stay as they are.
    if ((changed | counts | turns) == 0 && Calm(model, first)) continue;
    for (int k = 0; k < 8; ++k) {
      const int left = 64 * w + kBlockSide * k;
      if (left >= model.width) break;
      const uint32_t columns =
          static_cast<uint32_t>(std::min(kBlockSide, model.width - left));
      const uint32_t pixels = columns * rows;
      const uint32_t count = (counts >> (8 * k)) & 0xFF;
      // Pooled: a whole block of which a good part is changed is a dim
      // change under noise, where single pixels drown.
      const bool pooled = pixels == kBlockSide * kBlockSide &&
                          ((changed >> (8 * k)) & 0xFF) >= kPooled;
      const size_t block = first + k;
      uint32_t unrest = model.unrest[block];
      const bool restless = unrest > kRestless;
      const uint32_t fill = restless ? kRestlessFill : kFill;
      const bool byCount = count > 0 && count * 64 >= fill * pixels;
      const bool byPool = pooled && !restless;
      // At most kMostTurns a frame: a block must keep turning for a couple
      // of seconds to be restless, longer than a person takes to cross it,
      // even at night when the noise on them makes their pixels turn.
      unrest -= unrest >> kUnrestDecayShift;
      unrest += std::min<uint32_t>((turns >> (8 * k)) & 0xFF, kMostTurns);
      model.unrest[block] = static_cast<uint16_t>(std::min(unrest, 0xFFFFu));
      uint8_t& filled = model.filled[block];
      filled =
          byCount || byPool
              ? static_cast<uint8_t>(std::min<int>(filled + 1, kSteadyFrames))
              : 0;
      if (restless && filled < kSteadyFrames) continue;
      // A pooled change must last a frame more: a snow flake passes.
      if (byPool && filled >= 2) {
        total += pixels;
      } else if (byCount) {
        total += count;
      }
    }
  }
  return total;
}

}  // namespace

void ResetModel(MotionModel& model, int width, int height) {
  const size_t pixels = static_cast<size_t>(width) * height;
  model.width = width;
  model.height = height;
  model.seeded = false;
  model.background.assign(pixels, 0);
  model.state.assign(pixels, 0);
  model.held.assign(static_cast<size_t>(height) * HeldWords(width), 0);
  model.maskRows.assign((kMaskRing + 1) * RowStride(width), 0);
  const size_t words = static_cast<size_t>(MaskWords(width));
  model.lastCounted.assign(static_cast<size_t>(height) * words, 0);
  model.watched.clear();
  model.blockCounts.assign(words, 0);
  model.blockTurns.assign(words, 0);
  model.blockChanged.assign(words, 0);
  const size_t blocks = words * 8 * ((height + kBlockSide - 1) / kBlockSide);
  model.unrest.assign(blocks, 0);
  model.filled.assign(blocks, 0);
}

void SetWatchMask(MotionModel& model, const std::vector<uint8_t>& watch) {
  model.watched.clear();
  if (watch.empty()) return;
  const size_t words = static_cast<size_t>(MaskWords(model.width));
  model.watched.assign(static_cast<size_t>(model.height) * words, 0);
  for (int y = 0; y < model.height; ++y) {
    for (int x = 0; x < model.width; ++x) {
      if (watch[static_cast<size_t>(y) * model.width + x] != 0) {
        model.watched[y * words + x / 64] |= uint64_t{1} << (x % 64);
      }
    }
  }
}

uint32_t AnalyseFrame(MotionModel& model, const uint8_t* rgb,
                      const RowKernels& kernels, uint32_t nowMs) {
  if (!model.seeded) {
    Seed(model, rgb, kernels, nowMs);
    return 0;
  }
  // Wrapping difference: right across the clock's wrap. An epoch lasts
  // until every row has taught once.
  if (nowMs - model.epochStartMs >= kEpochMs) {
    model.epochStartMs = nowMs;
    model.epochFramesLeft = kTeachPhases;
  }
  const bool settling = model.frames < kSettleFrames;
  const bool epoch = settling || model.epochFramesLeft > 0;
  const int phase = static_cast<int>(model.frames % kTeachPhases);
  const int width = model.width;
  const int height = model.height;
  const size_t stride = static_cast<size_t>(width);
  const uint32_t gain =
      EstimateGain(rgb, model.background.data(), width, height);
  // Row r's mask; the rows beyond the edges are all-zero.
  const auto mask = [&](int r) -> const uint64_t* {
    return r < 0 || r >= height ? MaskRow(model, kMaskRing)
                                : MaskRow(model, r % kMaskRing);
  };
  const size_t heldStride = static_cast<size_t>(HeldWords(width));
  const auto held = [&](int r) { return model.held.data() + heldStride * r; };
  // Counts row r, marks the pixels that will not teach in the next frame
  // (row r has taught or compared already in this one), and gathers its
  // counted pixels in their blocks; at the last row of a block row, judges
  // its blocks.
  const auto count = [&](int r) -> uint32_t {
    kernels.countRow(mask(r - 1), mask(r), mask(r + 1), held(r), width);
    GatherRow(model, r, mask(r), held(r));
    if (r % kBlockSide != kBlockSide - 1 && r != height - 1) return 0;
    return JudgeBlockRow(model, r);
  };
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
    uint8_t* state = model.state.data() + stride * y;
    uint64_t* changedRow = MaskRow(model, y % kMaskRing);
    if (y % kTeachPhases == phase) {
      kernels.updateRow(rgb + 3 * stride * y, background, state, held(y),
                        changedRow, width, kLimits, epoch);
    } else {
      kernels.detectRow(rgb + 3 * stride * y, background, state, changedRow,
                        width);
    }
    // Row y - 2 has both its neighbours; the mask just written is left
    // alone a row longer, until its stores have settled.
    if (y >= 2) changed += count(y - 2);
  }
  for (int r = std::max(0, height - 2); r < height; ++r) changed += count(r);
  if (model.epochFramesLeft > 0) --model.epochFramesLeft;
  ++model.frames;
  return changed;
}

}  // namespace oculix::motiscope
