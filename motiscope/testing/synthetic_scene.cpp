#include "motiscope/testing/synthetic_scene.h"

// libjpeg's header needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"

namespace oculix::motiscope::testing {
namespace {

uint8_t Clamp(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Walls, a floor and furniture: smooth gradients, flat areas with edges
// between them, and a fine static texture, in the middle of the grey range.
std::vector<uint8_t> MakeScene(int width, int height, bool plain,
                               std::mt19937& random) {
  std::vector<double> light(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double wall = y < height * 2 / 3 ? 150.0 - 20.0 * y / height
                                             : 115.0 + 10.0 * x / width;
      double* pixel = &light[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = wall + 8;
      pixel[1] = wall;
      pixel[2] = wall - 10;
    }
  }
  std::uniform_int_distribution<int> level(70, 200);
  for (int block = 0; block < (plain ? 0 : 12); ++block) {
    std::uniform_int_distribution<int> left(0, width - 1), top(0, height - 1);
    const int x0 = left(random), y0 = top(random);
    const int x1 = std::min(width, x0 + 1 + width / 5);
    const int y1 = std::min(height, y0 + 1 + height / 5);
    const int r = level(random), g = level(random), b = level(random);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        double* pixel = &light[(static_cast<size_t>(y) * width + x) * 3];
        pixel[0] = r;
        pixel[1] = g;
        pixel[2] = b;
      }
    }
  }
  std::normal_distribution<double> texture(0.0, 6.0);
  const double grain = plain ? 0.0 : 1.0;
  std::vector<uint8_t> scene(light.size());
  for (size_t i = 0; i < light.size(); ++i) {
    scene[i] = Clamp(light[i] + grain * texture(random));
  }
  return scene;
}

}  // namespace

SyntheticScene::SyntheticScene(const SceneOptions& options)
    : options_(options), random_(options.seed) {
  scene_ = MakeScene(options.width, options.height, options.plain, random_);
  frame_.resize(scene_.size());
  // Noise comes from a bank read at a new offset every frame, which is much
  // faster than drawing every value and just as uncorrelated in time.
  std::normal_distribution<double> noise(0.0, options.noise);
  noiseBank_.resize(scene_.size() + (1u << 16));
  for (int8_t& value : noiseBank_) {
    value = static_cast<int8_t>(
        std::clamp(std::lround(noise(random_)), -127L, 127L));
  }
}

const std::vector<uint8_t>& SyntheticScene::Render(
    double brightness, std::span<const SceneObject> objects) {
  // Plain pointer loops over lookup tables: the tests render thousands of
  // frames, also in unoptimised sanitizer builds.
  uint8_t lit[256];
  for (int level = 0; level < 256; ++level)
    lit[level] = Clamp(level * brightness);
  const size_t size = scene_.size();
  const uint8_t* scene = scene_.data();
  uint8_t* frame = frame_.data();
  for (size_t i = 0; i < size; ++i) frame[i] = lit[scene[i]];
  for (const SceneObject& object : objects) {
    const int x0 = std::max(0, object.x);
    const int y0 = std::max(0, object.y);
    const int x1 = std::min(options_.width, object.x + object.width);
    const int y1 = std::min(options_.height, object.y + object.height);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // Folds in the cloth: a coarse pattern of +-12 levels.
        const int fold =
            (((x - object.x) / 4 + (y - object.y) / 6) % 3 - 1) * 12;
        uint8_t* pixel =
            frame + (static_cast<size_t>(y) * options_.width + x) * 3;
        pixel[0] = Clamp((object.red + fold) * brightness);
        pixel[1] = Clamp((object.green + fold) * brightness);
        pixel[2] = Clamp((object.blue + fold) * brightness);
      }
    }
  }
  // Level plus noise, saturated, from a table indexed by level + 128 + noise.
  static const std::array<uint8_t, 512> saturate = [] {
    std::array<uint8_t, 512> table{};
    for (int i = 0; i < 512; ++i)
      table[i] = static_cast<uint8_t>(std::clamp(i - 128, 0, 255));
    return table;
  }();
  std::uniform_int_distribution<size_t> offset(0, noiseBank_.size() - size);
  const int8_t* noise = noiseBank_.data() + offset(random_);
  const uint8_t* table = saturate.data() + 128;
  for (size_t i = 0; i < size; ++i) frame[i] = table[frame[i] + noise[i]];
  if (options_.jpegQuality > 0) Compress();
  return frame_;
}

void SyntheticScene::Compress() {
  // Through the project's encoder, then back, as a camera's MJPEG would be.
  std::vector<uint8_t> encoded;
  std::string error;
  if (!jpeg::EncodeToMemory(
          {frame_.data(), static_cast<uint32_t>(options_.width),
           static_cast<uint32_t>(options_.height)},
          options_.jpegQuality, encoded, error)) {
    throw std::runtime_error("synthetic scene: " + error);
  }
  jpeg_error_mgr errors;
  jpeg_decompress_struct decompress;
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  jpeg_mem_src(&decompress, encoded.data(),
               static_cast<unsigned long>(encoded.size()));
  jpeg_read_header(&decompress, TRUE);
  decompress.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompress);
  const size_t stride = static_cast<size_t>(options_.width) * 3;
  while (decompress.output_scanline < decompress.output_height) {
    JSAMPROW row = frame_.data() + stride * decompress.output_scanline;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
}

SceneObject ObjectCovering(const SyntheticScene& scene, double fraction, int x,
                           int y) {
  const double area = fraction * scene.pixels();
  SceneObject object;
  object.width = static_cast<int>(std::ceil(std::sqrt(area * 3.0 / 4.0)));
  object.height = static_cast<int>(std::ceil(area / object.width));
  object.x = x;
  object.y = y;
  return object;
}

}  // namespace oculix::motiscope::testing
