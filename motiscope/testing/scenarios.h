// Scripted camera views for the tests and the benchmark: calm rooms, light
// changes, intruders creeping in or standing still, lasting changes. Each
// scenario says what the scene shows frame by frame, at which frame rate,
// and what a motion analysis must report over which frames.
//
// Speeds and positions are given for a 640-pixel-wide frame and scaled to
// the frame at hand, so each pixel sees the same story at any frame size
// (an object sliding 1 pixel a frame across a 640-wide view slides a pixel
// every 4 frames across a 160-wide one).
//
// Plain values; build them once and read them from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contract/calibration_frames.h"
#include "motiscope/testing/synthetic_scene.h"

namespace oculix::motiscope::testing {

// What the scene shows in one frame.
struct View {
  double brightness = 1.0;
  std::vector<SceneObject> objects;
  Weather weather;
};

// A requirement on the changed fraction of the frames from..to-1.
struct Goal {
  enum class Kind {
    kEveryAbove,  // every frame's fraction above `level`
    kEveryBelow,  // every frame's fraction below `level`
    kPeakAbove,   // at least one frame's fraction above `level`
    kMostAbove,   // at least the share `frames` of the frames above `level`
    kFewAbove,    // at most the share `frames` of the frames above `level`
  };
  Kind kind;
  std::string what;
  int from;
  int to;
  double level;
  double frames = 1.0;
};

struct Scenario {
  std::string name;
  SceneOptions options;
  int fps;
  int frames;  // frame 0 is the first the analysis sees
  std::function<View(int frame)> view;
  std::vector<Goal> goals;
};

// Who plays the scenes, and where: the person's colour and share of the
// view, and a photograph to stand for the generated scene (RGB, of the
// scenario's frame size) if any.
struct Cast {
  uint8_t red = 60;
  uint8_t green = 50;
  uint8_t blue = 70;
  double personShare = 0.05;
  std::shared_ptr<const std::vector<uint8_t>> backdrop = nullptr;
};

// oculix's threshold: 3 percent of the frame.
inline constexpr double kAlarmLevel = 0.03;
// Frames oculix passes before it first reads a sum, and the frames it
// judges after them, as the int frame numbers of the scenarios.
inline constexpr int kWarmUpFrames = static_cast<int>(oculix::kWarmUpFrames);
inline constexpr int kJudgedFrames = static_cast<int>(oculix::kJudgedFrames);

// Every scenario, for frames of width x height (at least 160 x 120), at 10
// and at 30 frames a second where the frame rate matters: the indoor ones.
std::vector<Scenario> AllScenarios(int width, int height);

// The weathers alone, outdoors at 10 frames a second: wind in the leaves,
// a swaying camera, rain, snow, flicker, the night, a cloud's shadow. Each
// blows from the first frame (oculix must arm in it), must be quiet after
// at most 30 seconds of it, and a person walking across must be seen.
std::vector<Scenario> WeatherScenarios(int width, int height,
                                       const Cast& cast = {});

// Changes of light, each followed or joined by a person walking across at
// 10 frames a second: a room lamp switched off; switched on as the intruder
// walks in; a camera turning to infrared at dusk; headlights sweeping the
// ground at night. Then what is not an intruder either: an insect darting
// past the lens, one corrupt frame; and what is: a person passing close to
// the lens, a covered camera. The light must be quiet (under 1 percent)
// and the intruder seen.
std::vector<Scenario> LightScenarios(int width, int height,
                                     const Cast& cast = {});

// The time of `frame` on a millisecond clock that wraps 30 seconds into the
// scenario.
uint32_t FrameTimeMs(const Scenario& scenario, int frame);

// Whether `fractions` (one per frame) meet `goal`; `worst` is the peak for
// kEveryBelow and kPeakAbove, the lowest for kEveryAbove, the share of the
// frames above the level for kMostAbove and kFewAbove.
bool Meets(const Goal& goal, const std::vector<double>& fractions,
           double* worst);

}  // namespace oculix::motiscope::testing
