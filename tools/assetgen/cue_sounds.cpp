#include "tools/assetgen/cue_sounds.h"

#include <algorithm>
#include <cmath>

namespace oculix::assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Note {
  double hertz;
  double seconds;
};

int16_t ToSample(double value) {
  return static_cast<int16_t>(
      std::lround(std::clamp(value, -1.0, 1.0) * 32000.0));
}

// Soft bell-like notes, one after the other: a quick attack, an
// exponential decay and a short release, so no note clicks.
std::vector<int16_t> Chime(const std::vector<Note>& notes, double level,
                           double decayPerSecond) {
  std::vector<int16_t> samples;
  for (const Note& note : notes) {
    const auto frames = static_cast<size_t>(note.seconds * kCueRate);
    const double attack = 0.006 * kCueRate;
    const double release = 0.02 * kCueRate;
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / kCueRate;
      double envelope = std::exp(-decayPerSecond * t);
      envelope *= std::min(1.0, i / attack);
      envelope *= std::min(1.0, static_cast<double>(frames - i) / release);
      const double phase = 2.0 * kPi * note.hertz * t;
      // A touch of the octave makes it rounder than a bare sine.
      const double tone = std::sin(phase) + 0.25 * std::sin(2.0 * phase);
      samples.push_back(ToSample(level * envelope * tone / 1.25));
    }
  }
  return samples;
}

}  // namespace

std::vector<int16_t> StartStopSound() {
  // C5, E5, G5.
  return Chime({{523.25, 0.14}, {659.26, 0.14}, {783.99, 0.32}}, 0.55, 4.0);
}

std::vector<int16_t> ClearViewpointSound() {
  // A5 down to E5, the interval of a call.
  return Chime({{880.0, 0.18}, {659.26, 0.26}}, 0.6, 3.0);
}

std::vector<int16_t> BlipSound() { return Chime({{1318.5, 0.07}}, 0.5, 30.0); }

std::vector<int16_t> AlarmSound() {
  // Hi-lo siren: half a second of each tone. Each half holds a whole number
  // of cycles (480 and 385), so the phase is 0 at every seam and at the end:
  // the sound joins itself without a click when it loops.
  const Note halves[] = {{960.0, 0.5}, {770.0, 0.5}};
  std::vector<int16_t> samples;
  for (const Note& half : halves) {
    const auto frames = static_cast<size_t>(half.seconds * kCueRate);
    for (size_t i = 0; i < frames; ++i) {
      const double phase = 2.0 * kPi * half.hertz * i / kCueRate;
      // Odd harmonics give the hard edge of a siren.
      const double tone = std::sin(phase) + 0.33 * std::sin(3.0 * phase) +
                          0.15 * std::sin(5.0 * phase);
      samples.push_back(ToSample(0.6 * tone / 1.2));
    }
  }
  return samples;
}

}  // namespace oculix::assetgen
