// The four cue sounds of oculix, synthesised: mono, 16 bits, kCueRate.
//
// startstop: a rising three-note chime; clear_viewpoint: a falling
// two-note call to step aside; blip: a short tick; alarm: a two-tone siren
// of one second that loops without a click.
#pragma once

#include <cstdint>
#include <vector>

namespace oculix::assetgen {

inline constexpr uint32_t kCueRate = 44100;

std::vector<int16_t> StartStopSound();
std::vector<int16_t> ClearViewpointSound();
std::vector<int16_t> BlipSound();
std::vector<int16_t> AlarmSound();

}  // namespace oculix::assetgen
