// Detects a frame-wide change of brightness (auto-exposure, flicker, a
// cloud) so the background can follow it instead of reporting every pixel
// as changed.
//
// Pure function; safe to call from any thread.
#pragma once

#include <cstdint>

namespace oculix::motiscope {

// Gain of 1.0 in the 1/256 steps that EstimateGain returns.
inline constexpr uint32_t kUnitGain = 256;

// Compares a sparse sample of the frame's grey levels with the background and
// returns the median ratio frame / background in 1/256 steps, which is
// robust to anything covering less than half the view. Returns kUnitGain
// when the ratio is within a small dead zone around 1 (slow drift is left
// to the per-pixel model), outside 0.5 to 2 (no exposure change is that
// large in one frame; a light switched on is a real change), when the
// samples do not agree on it (a shadow over part of the view), or when too
// few samples are bright enough to judge.
//
// `rgb` is width * height RGB pixels; `background` width * height grey
// levels.
uint32_t EstimateGain(const uint8_t* rgb, const uint8_t* background, int width,
                      int height);

}  // namespace oculix::motiscope
