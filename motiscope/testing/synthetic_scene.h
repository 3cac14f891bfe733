// Generated camera views for the tests and the benchmark: a fixed, textured
// indoor scene, lit with a chosen brightness, with objects in front of it,
// sensor noise on top and, if asked, a round trip through JPEG.
//
// Deterministic for a given seed. Not thread-safe; one scene per thread.
#pragma once

#include <cstdint>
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
                                     std::span<const SceneObject> objects = {});

 private:
  void Compress();

  SceneOptions options_;
  std::vector<uint8_t> scene_;
  std::vector<int8_t> noiseBank_;
  std::vector<uint8_t> frame_;
  std::mt19937 random_;
};

// An object of `fraction` of the frame's area, as a rectangle 3:4 (width to
// height) with its top left corner at (x, y).
SceneObject ObjectCovering(const SyntheticScene& scene, double fraction, int x,
                           int y);

}  // namespace oculix::motiscope::testing
