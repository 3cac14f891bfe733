// Generated camera views for the tests and the benchmark: a fixed, textured
// indoor scene or an outdoor one (sky, ground, a tree, a pole), lit with a
// chosen brightness, with objects in front of it, weather (wind in the
// leaves, a swaying camera, rain, snow, a cloud's shadow), sensor noise on
// top and, if asked, a round trip through JPEG.
//
// Deterministic for a given seed. Not thread-safe; one scene per thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace oculix::motiscope::testing {

struct SceneOptions {
  int width = 320;
  int height = 240;
  double noise = 3.0;   // standard deviation per channel, in grey levels
  int jpegQuality = 0;  // 1 to 100 compresses each frame; 0 does not
  uint32_t seed = 1;
  bool plain = false;  // a bare wall: no furniture, no texture
  // Sky, ground, a tree whose leaves cover about a third of the view (its
  // crown over the top left), a pole; `plain` is ignored.
  bool outdoor = false;
  // A photograph (RGB, width x height) in place of the generated scene,
  // indoor or outdoor; the tree is drawn over it outdoors.
  std::shared_ptr<const std::vector<uint8_t>> backdrop = nullptr;
};

// What the weather does in one frame. Sizes are given for a 640-pixel-wide
// frame and scaled; the camera's sway is in pixels of the frame at hand.
struct Weather {
  double leafSway = 0;  // largest displacement of the leaves, pixels
  double cameraX = 0;   // the view's shift, pixels (under one)
  double cameraY = 0;
  double rain = 0;  // share of the frame covered by streaks, one frame each
  double snow = 0;  // share of the frame covered by flakes
  // Left edge of a cloud's shadow, as a share of the width (negative while
  // it is coming in); none without a value.
  std::optional<double> cloud;
  // Light, rather than weather, but drawn the same way. A lamp over the top
  // left of the view: 1 on (the scene as made), 0 off (the room 30 to 70
  // percent as bright).
  double lamp = 1.0;
  // The camera in infrared: monochrome, with leaves and cloth reflecting in
  // other proportions than in colour.
  bool infrared = false;
  // A car's headlights on the ground, their beam centred at this share of
  // the width; none without a value.
  std::optional<double> headlights;
  // An insect or a drop right at the lens: a bright, out-of-focus blob
  // centred at these shares of the width and height; none without a value.
  std::optional<double> blobX;
  double blobY = 0.5;
  // A broken frame: noise over the whole view.
  bool corrupt = false;
  // The lens covered: a dark, even view.
  bool covered = false;
};

// A textured rectangle in front of the scene, such as a person.
struct SceneObject {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  uint8_t red = 60;
  uint8_t green = 50;
  uint8_t blue = 70;
};

class SyntheticScene {
 public:
  explicit SyntheticScene(const SceneOptions& options);

  int width() const { return options_.width; }
  int height() const { return options_.height; }
  int pixels() const { return options_.width * options_.height; }

  // Renders the next frame: the scene lit with `brightness` (1.0 as made),
  // the objects on top, then noise and compression. The returned frame (3
  // bytes a pixel, RGB, rows from the top) stays valid until the next call.
  const std::vector<uint8_t>& Render(double brightness,
                                     std::span<const SceneObject> objects = {},
                                     const Weather& weather = {});

 private:
  void Compress();
  void Sway(const Weather& weather);
  void Shade(double cloud);
  void Shift(double dx, double dy);
  void Fall(const Weather& weather);
  void Light(const Weather& weather);

  SceneOptions options_;
  std::vector<float> light_;      // the scene in this frame, before noise
  std::vector<float> leaves_;     // the crown's own picture (RGB)
  std::vector<uint8_t> inCrown_;  // 1 where the crown is
  std::vector<uint8_t> behind_;   // the scene without the crown
  std::vector<float> work_;
  struct Flake {
    double x, y, drift;
  };
  std::vector<Flake> flakes_;
  int frameNumber_ = 0;
  std::vector<uint8_t> scene_;
  std::vector<int8_t> noiseBank_;
  std::vector<uint8_t> frame_;
  std::mt19937 random_;
};

// An object of `fraction` of the frame's area, as a rectangle 3:4 (width to
// height) with its top left corner at (x, y).
SceneObject ObjectCovering(const SyntheticScene& scene, double fraction, int x,
                           int y);

// A stand-in for a photograph, for SceneOptions::backdrop: width x height
// RGB pixels of a brownish grey fur-like texture around `level`, in patches
// of a few pixels and fine grain (at 320 wide), varying by about `depth`
// grey levels. Deterministic for a given seed.
std::vector<uint8_t> TexturedBackdrop(int width, int height, double level,
                                      double depth, uint32_t seed);

}  // namespace oculix::motiscope::testing
