#include "motiscope/motion_model.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "motiscope/exposure_gain.h"
#include "motiscope/light_change.h"

namespace oculix::motiscope {
namespace {

// The tallies of one frame's block comparison, cleared once the frame is
// judged and when the model starts over.
void ClearFrameTallies(MotionModel& model) {
  model.pending = false;
  model.comparedCount = 0;
  model.pendingCounted = 0;
  model.structureCounted = 0;
  model.structurePixels = 0;
  model.litBefore = 0;
  model.litAfter = 0;
}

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
// changed neighbours, in kSteadyFrames frames in a row, counts whole when it
// is not restless: a dim person under night noise, where single pixels
// drown. A quarter of a block, so that a person still fills enough of the
// blocks they cover at 320x240; beside such a block, kPooledBeside are
// enough, so that the person's edges count at 160x120.
constexpr uint32_t kPooled = 17;
constexpr uint32_t kPooledBeside = 12;
// A block's unrest loses a 64th a frame (it is forgotten within about
// ten seconds at 10 frames a second) and gains its pixels that
// turned counted or uncounted: a person walking through adds a block's
// worth as they come and as they go, leaves in the wind add some every
// frame. Above kRestless (and the view's usual unrest, below) the block is
// restless.
constexpr int kUnrestDecayShift = 6;
constexpr uint32_t kRestless = 192;
constexpr uint32_t kMostTurns = 12;
// A block is restless when it turns more than most of the view does, by
// kRestless: snow falling all over the view gives every block some unrest,
// which a person whose faint pixels flicker under the flakes must not push
// over the mark. The view's usual unrest is that of its middle block in the
// last frame, told in steps of 16 and at most kRestless, so that a view full
// of leaves still has its blocks restless.
constexpr int kUnrestStepShift = 4;
constexpr size_t kUnrestSteps = (kRestless >> kUnrestStepShift) + 1;

// A block is compared with the background as a whole once this many of its
// pixels changed: fewer never make it count.
constexpr uint8_t kCompared = 8;
// A frame changes the whole view's light when at least a quarter of its
// blocks kept their structure under new light, twice as many as changed
// theirs (an intruder who switches the light on is a few blocks).
constexpr uint32_t kLitShareOf = 4;
constexpr uint32_t kLitOverStructure = 2;
// Nearly the whole view: three quarters of its pixels counted (a frame of
// noise counts nine tenths).
constexpr uint64_t kWholeShare = 3;
constexpr uint64_t kWholeOf = 4;
// A large change: a quarter of the view.
constexpr uint64_t kLargeOf = 4;
// MotionModel::blockKind of a block compared in the frame.
enum : uint8_t { kNotCompared, kLitBlock, kPendingBlock, kStructureBlock };
// A block too flat or too faint to tell is light when around it (two
// blocks each way) a block kept its structure under new light, twice as
// many as changed theirs, and it changed level as they did: headlights on a
// dark, even ground.
constexpr int kAround = 2;
constexpr uint32_t kLitAround = 1;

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
  std::fill(model.unrestSteps.begin(), model.unrestSteps.end(), 0);
  model.usualUnrest = 0;
  std::fill(model.blockKind.begin(), model.blockKind.end(), kNotCompared);
  model.comparedCount = 0;
  model.pending = false;
  model.lastLarge = false;
  model.seeded = true;
}

// Whether the eight blocks from `first` stay as they are when nothing
// changed in them: none filled, and none with an unrest the decay would
// lower (below 64 it loses nothing).
bool Calm(const MotionModel& model, size_t first) {
  static_assert(kUnrestDecayShift == 6);
  uint64_t unrest[2], filled;
  std::memcpy(unrest, model.unrest.data() + first, sizeof unrest);
  std::memcpy(&filled, model.filled.data() + first, sizeof filled);
  return ((unrest[0] | unrest[1]) & 0xFFC0FFC0FFC0FFC0) == 0 && filled == 0;
}

// Eight blocks side by side, a 16-bit lane each, judged at once.
using Lanes = uint16_t __attribute__((vector_size(16)));
using Bytes = uint8_t __attribute__((vector_size(8)));

Lanes Widen(uint64_t bytes) {
  Bytes narrow;
  std::memcpy(&narrow, &bytes, sizeof narrow);
  return __builtin_convertvector(narrow, Lanes);
}

Lanes Min(Lanes a, Lanes b) { return a < b ? a : b; }

// Judges the eight blocks from `first`, given the pixels each holds (0 past
// the frame's right edge) and their tallies of the frame, and returns the
// pixels each counts.
Lanes JudgeEight(MotionModel& model, size_t first, Lanes pixels,
                 uint64_t changed, uint64_t counts, uint64_t turns) {
  const Lanes count = Widen(counts);
  Lanes unrest, filled;
  std::memcpy(&unrest, model.unrest.data() + first, sizeof unrest);
  uint64_t filledBytes;
  std::memcpy(&filledBytes, model.filled.data() + first, sizeof filledBytes);
  filled = Widen(filledBytes);
  const Lanes restless =
      unrest > static_cast<uint16_t>(kRestless + model.usualUnrest);
  const Lanes fill = restless ? Lanes{} + kRestlessFill : Lanes{} + kFill;
  const Lanes byCount = (count > 0) & (count * 64 >= fill * pixels);
  // Pooled: a whole block of which a good part is changed is a dim change
  // under noise, where single pixels drown.
  const Lanes pooledAlone = (pixels == kBlockSide * kBlockSide) &
                            (Widen(changed) >= kPooled) & ~restless;
  // Beside one (in the same mask word), fewer do: the edges of a person
  // who covers few whole blocks in a small frame.
  const Lanes beside = (pixels == kBlockSide * kBlockSide) &
                       (Widen(changed) >= kPooledBeside) & ~restless;
  const Lanes left =
      __builtin_shufflevector(pooledAlone, pooledAlone, 1, 2, 3, 4, 5, 6, 7, 7);
  const Lanes right =
      __builtin_shufflevector(pooledAlone, pooledAlone, 0, 0, 1, 2, 3, 4, 5, 6);
  const Lanes byPool = pooledAlone | (beside & (left | right));
  // At most kMostTurns a frame: a block must keep turning for a couple of
  // seconds to be restless, longer than a person takes to cross it, even
  // at night when the noise on them makes their pixels turn.
  unrest = unrest - (unrest >> kUnrestDecayShift) +
           Min(Widen(turns), Lanes{} + kMostTurns);
  filled =
      (byCount | byPool) ? Min(filled + 1, Lanes{} + kSteadyFrames) : Lanes{};
  std::memcpy(model.unrest.data() + first, &unrest, sizeof unrest);
  for (int k = 0; k < 8; ++k) {
    if (pixels[k] == 0) continue;
    ++model.unrestSteps[std::min<size_t>(unrest[k] >> kUnrestStepShift,
                                         model.unrestSteps.size() - 1)];
  }
  const Bytes narrow = __builtin_convertvector(filled, Bytes);
  std::memcpy(model.filled.data() + first, &narrow, sizeof narrow);
  // A restless block counts only once steady; a pooled change must last
  // two frames more: a snow flake passes, and so does the edge of a leaf or
  // of a swaying view.
  const Lanes steady = filled >= kSteadyFrames;
  return (restless & ~steady)
             ? Lanes{}
             : ((byPool & steady) ? pixels : (byCount ? count : Lanes{}));
}

// Lanes of eight blocks, as the bit 0 of each lane's byte.
struct LaneKinds {
  uint64_t pending = 0;    // flat or weak: light only if the whole view's is
  uint64_t structure = 0;  // changed its structure
};

// Compares the blocks of the eight from `first` (mask word `w`, `rows`
// high, ending at row r) in which enough pixels changed with the
// background. A block that kept its structure under new light leaves the
// tallies: nothing changed in it. Its background keeps the old light unless
// the whole view's changed: headlights pass, and so does an insect at the
// lens; a background dimmed to their light would lose its detail. The fits
// wait for the end of the frame in model.pendingGain.
LaneKinds CompareEight(MotionModel& model, const uint8_t* rgb, size_t first,
                       int r, int w, int rows, uint64_t& changed,
                       uint64_t& counts) {
  const size_t stride = static_cast<size_t>(model.width);
  const int top = r - rows + 1;
  LaneKinds kinds;
  for (int k = 0; k < 8; ++k) {
    const uint64_t byte = uint64_t{0xFF} << (8 * k);
    if (((changed & byte) >> (8 * k)) < kCompared) continue;
    const int x = 64 * w + kBlockSide * k;
    const int columns = std::min(kBlockSide, model.width - x);
    const size_t at = stride * top + x;
    const BlockFit fit =
        CompareBlock(rgb + 3 * at, 3 * stride, model.background.data() + at,
                     model.state.data() + at, stride, columns, rows);
    model.pending = true;
    model.compared[model.comparedCount++] = static_cast<uint32_t>(first + k);
    if (fit.light == BlockLight::kStructure) {
      ++model.structureBlocks;
      kinds.structure |= uint64_t{1} << (8 * k);
      model.blockKind[first + k] = kStructureBlock;
      continue;
    }
    model.pendingGain[first + k] = static_cast<uint16_t>(fit.gainQ8);
    model.blockRatio[first + k] = static_cast<uint16_t>(
        std::clamp<int64_t>((int64_t{fit.after} * 256 + fit.before / 2) /
                                std::max<int32_t>(fit.before, 1),
                            1, 0xFFFF));
    model.pendingOffset[first + k] = static_cast<int16_t>(fit.offset);
    if (fit.light != BlockLight::kLit) {
      kinds.pending |= uint64_t{1} << (8 * k);
      model.blockKind[first + k] = kPendingBlock;
      continue;
    }
    model.blockKind[first + k] = kLitBlock;
    // What it would count as a change, should it turn out to be the edge of
    // an object (see LitAround).
    const uint32_t count = static_cast<uint32_t>((counts & byte) >> (8 * k));
    model.blockCounted[first + k] = static_cast<uint16_t>(
        count * 64 >= kFill * static_cast<uint32_t>(columns * rows) ? count
                                                                    : 0);
    ++model.litBlocks;
    model.litBefore += static_cast<uint32_t>(fit.before);
    model.litAfter += static_cast<uint32_t>(fit.after);
    // Its pixels still turned: light that keeps changing makes a block
    // restless as motion would.
    changed &= ~byte;
    counts &= ~byte;
  }
  return kinds;
}

// Judges the blocks of the block row that ends at row r of the frame `rgb`,
// and returns the pixels they count.
uint32_t JudgeBlockRow(MotionModel& model, const uint8_t* rgb, int r) {
  const int words = MaskWords(model.width);
  const int blockRow = r / kBlockSide;
  const uint16_t rows = static_cast<uint16_t>(r - blockRow * kBlockSide + 1);
  uint32_t total = 0;
  for (int w = 0; w < words; ++w) {
    uint64_t changed = model.blockChanged[w];
    uint64_t counts = model.blockCounts[w];
    uint64_t turns = model.blockTurns[w];
    if ((changed | counts | turns) != 0) {
      model.blockChanged[w] = 0;
      model.blockCounts[w] = 0;
      model.blockTurns[w] = 0;
    }
    const size_t first = (static_cast<size_t>(blockRow) * words + w) * 8;
    // Eight calm blocks that have nothing to forget stay as they are.
    if ((changed | counts | turns) == 0 && Calm(model, first)) continue;
    const LaneKinds kinds =
        CompareEight(model, rgb, first, r, w, rows, changed, counts);
    Lanes pixels;
    for (int k = 0; k < 8; ++k) {
      const int columns =
          std::clamp(model.width - (64 * w + kBlockSide * k), 0, kBlockSide);
      pixels[k] = static_cast<uint16_t>(columns * rows);
    }
    const Lanes counted =
        JudgeEight(model, first, pixels, changed, counts, turns);
    for (int k = 0; k < 8; ++k) {
      total += counted[k];
      if ((kinds.pending >> (8 * k)) & 1) {
        model.pendingCounted += counted[k];
        model.blockCounted[first + k] = counted[k];
      }
      if ((kinds.structure >> (8 * k)) & 1) {
        model.structureCounted += counted[k];
        model.structurePixels += pixels[k];
      }
    }
  }
  return total;
}

// Judges the frame's blocks by those around them (two blocks each way).
// Those too flat or too faint to tell that are surrounded by light rather
// than by structure no longer count; lit blocks among more blocks whose
// structure changed are an object's edges, where part of the block still
// shows the background, and count. Returns the pixels to add to the
// frame's count (negative to take away).
int64_t LitAround(MotionModel& model) {
  const int columns = 8 * MaskWords(model.width);
  const int rows = static_cast<int>(model.blockKind.size()) / columns;
  int64_t adjust = 0;
  for (uint32_t i = 0; i < model.comparedCount; ++i) {
    {
      const size_t block = model.compared[i];
      const int row = static_cast<int>(block) / columns;
      const int column = static_cast<int>(block) % columns;
      const uint8_t here = model.blockKind[block];
      if (here != kPendingBlock && here != kLitBlock) continue;
      uint32_t lit = 0, structure = 0, ratios = 0;
      for (int y = std::max(0, row - kAround);
           y <= std::min(rows - 1, row + kAround); ++y) {
        for (int x = std::max(0, column - kAround);
             x <= std::min(columns - 1, column + kAround); ++x) {
          const size_t near = static_cast<size_t>(y) * columns + x;
          const uint8_t kind = model.blockKind[near];
          lit += kind == kLitBlock;
          structure += kind == kStructureBlock;
          if (kind == kLitBlock) ratios += model.blockRatio[near];
        }
      }
      if (here == kLitBlock) {
        if (structure > lit) adjust += model.blockCounted[block];
        continue;
      }
      if (lit < kLitAround || lit < kLitOverStructure * structure) continue;
      // The same light as around it, within half again: a dark figure in
      // the headlights' beam darkens where they brighten.
      const uint32_t light = ratios / lit;
      const uint32_t ratio = model.blockRatio[block];
      if ((ratio > 256) != (light > 256) || 2 * ratio > 3 * light ||
          3 * ratio < 2 * light) {
        continue;
      }
      adjust -= model.blockCounted[block];
      model.filled[block] = 0;
    }
  }
  return adjust;
}

// After a frame, when a good part of the view kept its structure under new
// light: the blocks that did take the new light into their background; so
// do the blocks too flat or too faint to tell, which do not count either; the
// blocks whose structure changed are what came with the light (an intruder who
// switched it on) and count whole, and their background takes the view's new
// light for the frames to come. Returns the pixels to add to the frame's count
// (negative to take away), and forgets the blocks of the frame.
int64_t SettleLight(MotionModel& model) {
  const int words = MaskWords(model.width);
  const uint32_t blocks = static_cast<uint32_t>(model.blockKind.size());
  const bool wholeLight =
      model.litBlocks * kLitShareOf >= blocks &&
      model.litBlocks >= kLitOverStructure * model.structureBlocks;
  model.wholeLight = wholeLight;
  int64_t adjust = 0;
  if (wholeLight) {
    adjust = int64_t{model.structurePixels} - model.structureCounted -
             model.pendingCounted;
  }
  if (model.pending && !wholeLight) adjust += LitAround(model);
  if (model.pending) {
    const size_t stride = static_cast<size_t>(model.width);
    // The view's new light on average, for the blocks an object hides.
    BlockFit view;
    view.gainQ8 = static_cast<int32_t>(
        std::clamp<uint64_t>((model.litAfter * 256 + model.litBefore / 2) /
                                 std::max<uint64_t>(model.litBefore, 1),
                             1, 4 * 256));
    for (uint32_t i = 0; i < model.comparedCount; ++i) {
      const size_t block = model.compared[i];
      const uint8_t kind = model.blockKind[block];
      model.blockKind[block] = kNotCompared;
      if (!wholeLight) continue;
      const int blockRow = static_cast<int>(block / (8 * words));
      const int column = static_cast<int>(block % (8 * words)) * kBlockSide;
      const int top = blockRow * kBlockSide;
      const int rows = std::min(kBlockSide, model.height - top);
      const int columns = std::min(kBlockSide, model.width - column);
      if (columns <= 0) continue;
      const size_t at = stride * top + column;
      BlockFit fit = view;
      if (kind != kStructureBlock) {
        fit.gainQ8 = model.pendingGain[block];
        fit.offset = model.pendingOffset[block];
        model.filled[block] = 0;
      }
      RelightBlock(model.background.data() + at, model.state.data() + at,
                   stride, columns, rows, fit);
    }
  }
  ClearFrameTallies(model);
  return adjust;
}

// After a frame: the unrest of the view's middle block, from the blocks
// judged in the frame; those left alone were calm.
void LearnUsualUnrest(MotionModel& model) {
  const uint32_t blocks =
      static_cast<uint32_t>((model.width + kBlockSide - 1) / kBlockSide) *
      static_cast<uint32_t>((model.height + kBlockSide - 1) / kBlockSide);
  uint32_t judged = 0;
  for (uint32_t count : model.unrestSteps) judged += count;
  uint32_t below = blocks - judged;
  size_t step = 0;
  while (step + 1 < model.unrestSteps.size() &&
         2 * (below + model.unrestSteps[step]) <= blocks) {
    below += model.unrestSteps[step++];
  }
  model.usualUnrest = static_cast<uint16_t>(step << kUnrestStepShift);
  std::fill(model.unrestSteps.begin(), model.unrestSteps.end(), 0);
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
  const size_t padded = static_cast<size_t>(HeldWords(width));
  model.lastCounted.assign(static_cast<size_t>(height) * padded, 0);
  model.watched.clear();
  model.watchAll.assign(padded, ~uint64_t{0});
  model.blockCounts.assign(padded, 0);
  model.blockTurns.assign(padded, 0);
  model.blockChanged.assign(padded, 0);
  const size_t words = static_cast<size_t>(MaskWords(width));
  const size_t blocks = words * 8 * ((height + kBlockSide - 1) / kBlockSide);
  model.unrest.assign(blocks, 0);
  model.filled.assign(blocks, 0);
  model.unrestSteps.assign(kUnrestSteps, 0);
  model.usualUnrest = 0;
  model.blockKind.assign(blocks, kNotCompared);
  model.compared.assign(blocks, 0);
  model.blockCounted.assign(blocks, 0);
  model.blockRatio.assign(blocks, 0);
  model.pendingGain.assign(blocks, 0);
  model.pendingOffset.assign(blocks, 0);
  ClearFrameTallies(model);
  model.litBlocks = 0;
  model.structureBlocks = 0;
  model.lastLarge = false;
}

void SetWatchMask(MotionModel& model, const std::vector<uint8_t>& watch) {
  model.watched.clear();
  if (watch.empty()) return;
  const size_t words = static_cast<size_t>(HeldWords(model.width));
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
  model.litBlocks = 0;
  model.structureBlocks = 0;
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
    const BlockGather gather{
        model.watched.empty() ? model.watchAll.data()
                              : model.watched.data() + heldStride * r,
        model.lastCounted.data() + heldStride * r, model.blockChanged.data(),
        model.blockCounts.data(), model.blockTurns.data()};
    kernels.countRow(mask(r - 1), mask(r), mask(r + 1), held(r), width, gather);
    if (r % kBlockSide != kBlockSide - 1 && r != height - 1) return 0;
    return JudgeBlockRow(model, rgb, r);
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
  changed = static_cast<uint32_t>(
      std::max<int64_t>(0, int64_t{changed} + SettleLight(model)));
  LearnUsualUnrest(model);
  if (model.epochFramesLeft > 0) --model.epochFramesLeft;
  ++model.frames;
  // A change of nearly the whole view right after a frame with little
  // change waits for the next frame: a corrupt frame is gone by then, a
  // covered camera is not. A change that grew over frames does not wait.
  const uint64_t pixels = uint64_t{stride} * static_cast<size_t>(height);
  const bool whole = uint64_t{changed} * kWholeOf >= kWholeShare * pixels;
  const bool sudden = whole && !model.lastLarge;
  model.lastLarge = uint64_t{changed} * kLargeOf >= pixels;
  return sudden ? 0 : changed;
}

}  // namespace oculix::motiscope
