// One channel's model of the calm view, and the analysis of a frame against
// it: how many pixels really changed.
//
// The model learns, per pixel, the background level and how much that
// pixel's level wanders on its own (its noise), starting from the first
// frame. A frame-wide brightness change is applied to the whole background
// first. A pixel is changed when it differs from the background by more
// than its own noise allows; isolated specks are not counted.
//
// Changed pixels are then judged in blocks of 8x8: a block counts its
// changed pixels only when they fill enough of it (rain streaks and snow
// flakes are thin and scattered; a person fills blocks). A block whose
// pixels keep turning changed far more than most of the view's (leaves in
// the wind, where snow falling all over the view is not) learns that it is
// restless: it then counts only when most of it is changed for a few frames
// in a row, and forgets its restlessness within seconds once it is calm. A
// calm block of which a good part is changed for a few frames in a row
// counts whole, changed neighbours or not: a dim person at night, whose
// single pixels drown in the noise.
//
// A block whose pixels changed is compared with the background as a whole
// (see light_change.h): when its structure stayed and only its light
// changed (a lamp, infrared, headlights, a blurred insect at the lens), it
// does not count, and its background takes the new light at once. When a
// good part of the view changed light in one frame, blocks too flat to tell
// take it too: the view is re-learnt in that frame, without a blind
// moment, as an intruder who switches on the light still brings structure
// of their own.
//
// A frame in which nearly the whole view changed at once reports nothing:
// a single corrupt frame between calm ones is a glitch. When the next frame
// changed as much (a covered or cut camera), it reports in full.
//
// Only unchanged pixels away from changed areas teach the model, each on
// every other frame, so a person who creeps in or stands still stays
// counted. A pixel changed for 40 to 60 seconds (by the caller's clock,
// whatever the frame rate) is a lasting change, a moved chair or a person
// who has left the first frame, and is taken into the background at once.
// In the first kSettleFrames frames after the seed, while the caller proves
// the view is calm, a change is taken in after a few frames instead: the
// person who started the monitor and walks out leaves no ghost behind.
//
// A MotionModel is a plain value owned by its caller; not thread-safe, one
// thread at a time per model.
#pragma once

#include <cstdint>
#include <vector>

#include "contract/calibration_frames.h"
#include "motiscope/cache_line_vector.h"
#include "motiscope/row_kernels.h"

namespace oculix::motiscope {

struct MotionModel {
  int width = 0;
  int height = 0;
  bool seeded = false;        // false until the first frame is in
  uint32_t epochStartMs = 0;  // when the running epoch began
  uint32_t frames = 0;        // analysed since the seed
  int epochFramesLeft = 0;    // frames left to teach the epoch's step
  // Per pixel: grey level of the background; and change threshold and how
  // long it has been changed, as RowKernels::updateRow keeps them. On cache
  // lines: the vector kernels read them a line at a time.
  CacheLineVector<uint8_t> background;
  CacheLineVector<uint8_t> state;
  // Per pixel, a bit: it had at least 4 changed pixels in its 3x3
  // neighbourhood in the last frame. Such a pixel, when it looks unchanged,
  // is likely a part of a person that looks like the wall behind, and does
  // not teach the model. Rows of HeldWords(width) words.
  std::vector<uint64_t> held;
  // Work rows: the last few change-mask rows plus one all-zero row, each
  // with zero words before and after it.
  std::vector<uint64_t> maskRows;
  // Per pixel, a bit: it was counted in the last frame. Rows of
  // HeldWords(width) words.
  std::vector<uint64_t> lastCounted;
  // Per pixel, a bit: it may count (the watch mask); empty when every pixel
  // may. Rows of HeldWords(width) words.
  std::vector<uint64_t> watched;
  // A watch row of every pixel, for when `watched` is empty.
  std::vector<uint64_t> watchAll;
  // The block row being gathered (see BlockGather): per mask word, eight
  // byte counters, one per block of 8 columns: its changed pixels, its
  // counted pixels, and those that turned counted or uncounted.
  // HeldWords(width) words each.
  std::vector<uint64_t> blockChanged;
  std::vector<uint64_t> blockCounts;
  std::vector<uint64_t> blockTurns;
  // Per block: how restless it is (a decaying sum of pixels turning),
  // and for how many frames in a row it has been filled (at most 4).
  std::vector<uint16_t> unrest;
  std::vector<uint8_t> filled;
  // The blocks judged in the frame by their unrest, in steps of 16; and the
  // unrest of the middle block of the view in the last frame.
  std::vector<uint32_t> unrestSteps;
  uint16_t usualUnrest = 0;
  // Per block, while a frame is analysed: what comparing it with the
  // background found, if it was compared (see motion_model.cpp); the fit of
  // its new light, taken in only when the frame turns out to change the
  // whole view's light; for a block too flat or too faint to tell, the
  // pixels it counted.
  std::vector<uint8_t> blockKind;
  std::vector<uint16_t> pendingGain;
  std::vector<int16_t> pendingOffset;
  std::vector<uint16_t> blockCounted;
  // Per compared block: frame over background level, in 1/256 steps.
  std::vector<uint16_t> blockRatio;
  bool pending = false;  // some block was compared
  // The blocks compared in the frame, the first comparedCount of them.
  std::vector<uint32_t> compared;
  uint32_t comparedCount = 0;
  // The frame's blocks that kept their structure under new light, those
  // whose structure changed; the pixels counted in the pending blocks; the
  // pixels of the blocks whose structure changed, and those counted in
  // them; the lit blocks' grey levels summed, before and after.
  uint32_t litBlocks = 0;
  uint32_t structureBlocks = 0;
  uint32_t pendingCounted = 0;
  uint32_t structurePixels = 0;
  uint32_t structureCounted = 0;
  uint64_t litBefore = 0;
  uint64_t litAfter = 0;
  bool wholeLight = false;  // the last frame changed the whole view's light
  // The last frame changed a quarter of the view or more.
  bool lastLarge = false;
};

// The frames after the seed in which a change is absorbed after a few
// frames: oculix's calibration and a margin. Whoever stood in the first
// frame and walks away while oculix calibrates must not leave a ghost that
// looks like a person for the 40 seconds of a lasting change. Counted in
// frames, as calibration is.
inline constexpr uint32_t kSettleFrames = kCalibrationFrames + 20;

// Words of a row of MotionModel::held: a mask row and the words the vector
// tables may write past it.
constexpr int HeldWords(int width) { return MaskWords(width) + kMaskPadding; }

// Sizes `model` for width x height frames (both at least 1) and forgets
// what it had learnt, its watch mask included. Allocates; throws
// std::bad_alloc when memory is short.
void ResetModel(MotionModel& model, int width, int height);

// Sets which pixels may count: `watch` holds model.width x model.height
// bytes, 0 for a pixel never watched; empty watches every pixel. Allocates.
void SetWatchMask(MotionModel& model, const std::vector<uint8_t>& watch);

// Analyses one frame of model.width x model.height RGB pixels (3 bytes a
// pixel, rows from the top), taken at `nowMs` on a monotonic millisecond
// clock that may wrap, and returns the number of changed pixels. The first
// frame after ResetModel only seeds the model and returns 0; so does a frame
// that changed nearly the whole view after one that changed little.
uint32_t AnalyseFrame(MotionModel& model, const uint8_t* rgb,
                      const RowKernels& kernels, uint32_t nowMs);

}  // namespace oculix::motiscope
