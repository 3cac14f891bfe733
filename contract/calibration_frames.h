// How many frames oculix hands the motion module before it arms: frames to
// settle on that it does not judge, then the frames it judges. The motion
// module counts the same frames to know when the host has armed.
#pragma once

#include <cstdint>

namespace oculix {

inline constexpr uint32_t kWarmUpFrames = 10;
inline constexpr uint32_t kJudgedFrames = 50;
inline constexpr uint32_t kCalibrationFrames = kWarmUpFrames + kJudgedFrames;

}  // namespace oculix
