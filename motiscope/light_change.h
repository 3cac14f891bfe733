// Tells a change of light from a new object, block by block.
//
// Under a lamp, infrared light or headlights a block keeps its structure:
// its grey levels are still those of the background, only scaled and
// shifted (f = a * b + c, plus the sensor's noise). A person or an object
// brings structure of its own and hides the one behind, so the frame no
// longer follows the background. CompareBlock fits that line and says which
// of the two the block shows; a block too flat to tell is reported flat,
// one whose structure shows only faintly weak, and only a frame-wide change
// of light excuses those.
//
// Pure functions over the caller's buffers; safe from any thread on
// distinct buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oculix::motiscope {

enum class BlockLight : uint8_t {
  kStructure,  // the block's own structure changed: an object
  kLit,        // same structure under other light
  kFlat,       // background and frame both without structure: cannot tell
  kWeak,       // the structure shows, too faintly to be sure
};

// The block's fit: frame = gain * background + offset, in 1/256 steps of
// gain and whole grey levels of offset.
struct BlockFit {
  BlockLight light = BlockLight::kStructure;
  int32_t gainQ8 = 256;
  int32_t offset = 0;
  // The block's grey levels summed, in the background and in the frame.
  int32_t before = 0;
  int32_t after = 0;
};

// Compares the block of `columns` x `rows` pixels (at most 8 x 8) whose top
// left pixel is at `rgb` (RGB rows of `rgbStride` bytes) with the same
// block of `background` and `state` (rows of `stride` bytes; the spreads in
// state's low six bits stand for the pixels' noise).
BlockFit CompareBlock(const uint8_t* rgb, size_t rgbStride,
                      const uint8_t* background, const uint8_t* state,
                      size_t stride, int columns, int rows);

// Takes the new light into the block's background: b = gain * b + offset,
// and clears the pixels' age, as their change was the light's.
void RelightBlock(uint8_t* background, uint8_t* state, size_t stride,
                  int columns, int rows, const BlockFit& fit);

}  // namespace oculix::motiscope
