/*
 * Paints repeatable RGB test pictures. The constructor builds a still scene once; each Render call
 * copies it, adds objects, weather, light and noise, and can pass the result through JPEG. Calm
 * frames stay in bytes, while swaying leaves, camera movement, rain, snow, cloud or relighting
 * move the work to the float buffer light_, which is rounded back into frame_. The random
 * generator, frame count and snowflakes carry over between calls, so a sequence repeats when the
 * same calls follow in the same order from the same seed. Two free helpers size an object by area
 * and generate a textured backdrop.
 */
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

// Rounds to the nearest level first and limits afterwards, so 254.6 becomes 255, 300 becomes 255
// and -3 becomes 0.
uint8_t Clamp(double value) {
  return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Walls, a floor and furniture: smooth gradients, flat areas with edges
// between them, and a fine static texture, in the middle of the grey range.
std::vector<uint8_t> MakeScene(int width, int height, bool plain,
                               std::mt19937& random) {
  // Kept as doubles until the grain is added, so that each value is rounded once.
  std::vector<double> light(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The wall darkens from 150 at the top to about 137 at two thirds of the height; the floor
      // brightens from 115 at the left to nearly 125 at the right.
      const double wall = y < height * 2 / 3 ? 150.0 - 20.0 * y / height
                                             : 115.0 + 10.0 * x / width;
      double* pixel = &light[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = wall + 8;
      pixel[1] = wall;
      pixel[2] = wall - 10;
    }
  }
  std::uniform_int_distribution<int> level(70, 200);
  // A plain scene draws nothing here, so the same seed leaves the generator in another state than
  // a furnished one does.
  for (int block = 0; block < (plain ? 0 : 12); ++block) {
    std::uniform_int_distribution<int> left(0, width - 1), top(0, height - 1);
    const int x0 = left(random), y0 = top(random);
    // A block is one pixel plus a fifth of the view wide, 129 pixels at 640, and is cut off at the
    // border. Later blocks paint over earlier ones.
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
    // Each channel draws its own grain, so the texture is slightly coloured. A plain scene still
    // makes the draws but multiplies them by zero.
    scene[i] = Clamp(light[i] + grain * texture(random));
  }
  return scene;
}

// Sky, ground, a pole; the tree's crown is made apart (MakeCrown), as its
// leaves move in the wind.
std::vector<uint8_t> MakeOutdoorScene(int width, int height,
                                      std::mt19937& random) {
  std::vector<uint8_t> scene(static_cast<size_t>(width) * height * 3);
  std::normal_distribution<double> grain(0.0, 7.0);
  const int horizon = height * 45 / 100;
  const int poleLeft = width * 70 / 100;
  // At least 2 pixels wide, which also keeps the divisor of the pole's shading above zero. At 640
  // wide the pole covers columns 448 to 459.
  const int poleRight = poleLeft + std::max(2, width / 50);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r, g, b;
      if (x >= poleLeft && x < poleRight && y > height / 8) {
        r = g = b = 95 + 30.0 * (x - poleLeft) / (poleRight - poleLeft);
      } else if (y < horizon) {
        // From 205 at the top down to nearly 175 at the horizon, with blue the strongest channel.
        // Sky and pole take no grain and draw no random values.
        const double sky = 205 - 30.0 * y / horizon;
        r = sky - 25;
        g = sky - 10;
        b = sky;
      } else {
        const double ground = 105 + 30.0 * (y - horizon) / (height - horizon);
        // One draw shared by the three channels: the ground's grain changes brightness, not
        // colour.
        const double noise = grain(random);
        r = ground + 10 + noise;
        g = ground + noise;
        b = ground - 15 + noise;
      }
      uint8_t* pixel = &scene[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = Clamp(r);
      pixel[1] = Clamp(g);
      pixel[2] = Clamp(b);
    }
  }
  return scene;
}

// The crown: dark and light leaves in clumps of a few pixels (at 640 wide),
// with the sky showing through gaps. `leaves` is RGB, `inCrown` 1 where a
// leaf is.
void MakeCrown(int width, int height, std::mt19937& random,
               std::vector<float>& leaves, std::vector<uint8_t>& inCrown) {
  const size_t pixels = static_cast<size_t>(width) * height;
  // Pixels without a leaf must stay zero: Sway sums leaf colours by weight and relies on empty
  // places adding nothing.
  leaves.assign(pixels * 3, 0.0f);
  inCrown.assign(pixels, 0);
  const int cell = std::max(1, width / 160);
  // The spare cells keep the index in range when the size is no multiple of the cell: 642 wide
  // with cells of 4 gives 162 columns, and the last pixel falls in column 160.
  const int cellsX = width / cell + 2, cellsY = height / cell + 2;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> shade(static_cast<size_t>(cellsX) * cellsY);
  std::vector<double> gap(shade.size());
  for (size_t i = 0; i < shade.size(); ++i) {
    shade[i] = unit(random);
    gap[i] = unit(random);
  }
  // The crown: two overlapping ellipses over the top left, about a third of
  // the view.
  const auto crown = [&](double u, double v) {
    const double a = (u - 0.27) / 0.29, b = (v - 0.28) / 0.33;
    const double c = (u - 0.42) / 0.2, d = (v - 0.22) / 0.24;
    return a * a + b * b < 1.0 || c * c + d * d < 1.0;
  };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!crown(double(x) / width, double(y) / height)) continue;
      const size_t at = static_cast<size_t>(y / cell) * cellsX + x / cell;
      // Gaps are whole cells, about 18 percent of them, so the sky shows through in clumps rather
      // than in single pixels.
      if (gap[at] > 0.82) continue;  // the sky between the leaves
      const double level = 45 + 70 * shade[at];
      float* pixel = &leaves[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = static_cast<float>(level * 0.7);
      pixel[1] = static_cast<float>(level);
      pixel[2] = static_cast<float>(level * 0.55);
      inCrown[static_cast<size_t>(y) * width + x] = 1;
    }
  }
}

// Limits a value to 0..1; between the limits the ramp is a straight line.
float Smooth(double value) {
  return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

}  // namespace

// The order of the steps fixes which random values each part gets: scene, then crown, then noise
// bank. A new draw in an earlier step changes everything after it for the same seed.
SyntheticScene::SyntheticScene(const SceneOptions& options)
    : options_(options), random_(options.seed) {
  if (options.backdrop) {
    // The backdrop must hold width x height x 3 bytes, as later loops index it by the sizes in the
    // options. It replaces the generated scene outdoors too, and the crown is then painted over
    // it.
    scene_ = *options.backdrop;
  } else if (options.outdoor) {
    scene_ = MakeOutdoorScene(options.width, options.height, random_);
  } else {
    scene_ = MakeScene(options.width, options.height, options.plain, random_);
  }
  if (options.outdoor) {
    MakeCrown(options.width, options.height, random_, leaves_, inCrown_);
    // Copied before the leaves are painted in, because Sway needs the colour behind a leaf that
    // has moved away.
    behind_ = scene_;
    for (size_t i = 0; i < inCrown_.size(); ++i) {
      if (!inCrown_[i]) continue;
      for (size_t c = 0; c < 3; ++c) {
        scene_[3 * i + c] = Clamp(leaves_[3 * i + c]);
      }
    }
  }
  frame_.resize(scene_.size());
  // Noise comes from a bank read at a new offset every frame, which is much
  // faster than drawing every value and just as uncorrelated in time.
  std::normal_distribution<double> noise(0.0, options.noise);
  // 65536 values more than a frame needs, which gives Render 65537 possible starting offsets.
  noiseBank_.resize(scene_.size() + (1u << 16));
  for (int8_t& value : noiseBank_) {
    // The limit of 127 either way fits int8_t and keeps Render's table index, level + 128 + noise,
    // between 1 and 510.
    value = static_cast<int8_t>(
        std::clamp(std::lround(noise(random_)), -127L, 127L));
  }
}

// Returns a reference to frame_, which the next call overwrites; copy it to compare two frames.
// Brightness scales scene and objects alike, while the noise is added afterwards and keeps its
// strength in a dark picture.
const std::vector<uint8_t>& SyntheticScene::Render(
    double brightness, std::span<const SceneObject> objects,
    const Weather& weather) {
  // Sway takes its time from this count, so the leaves move on by one step per call, whatever
  // frame the caller has in mind.
  ++frameNumber_;
  // Any of these needs Light, which works on light_, so relit also forces the floating-point path.
  // A covered or corrupt view does not, as it overwrites the finished bytes.
  const bool relit = weather.lamp != 1.0 || weather.infrared ||
                     weather.headlights.has_value() ||
                     weather.blobX.has_value();
  const bool weathered = weather.leafSway > 0 || weather.cameraX != 0 ||
                         weather.cameraY != 0 || weather.rain > 0 ||
                         weather.snow > 0 || weather.cloud.has_value() || relit;
  // Plain pointer loops over lookup tables: the tests render thousands of
  // frames, also in unoptimised sanitizer builds.
  uint8_t lit[256];
  // With brightness 1.5, level 100 becomes 150 and level 200 stops at 255.
  for (int level = 0; level < 256; ++level) {
    lit[level] = Clamp(level * brightness);
  }
  const size_t size = scene_.size();
  const uint8_t* scene = scene_.data();
  uint8_t* frame = frame_.data();
  if (weathered) {
    // The world in floating point: leaves, shadow and objects, then the
    // camera's sway, then what falls right in front of it.
    light_.resize(size);
    for (size_t i = 0; i < size; ++i) light_[i] = scene[i];
    // Sway writes leaf and background colours afresh, whereas Shade multiplies what is there. In
    // the other order the crown would lose its shadow.
    if (weather.leafSway > 0) Sway(weather);
    if (weather.cloud) Shade(*weather.cloud);
  }
  if (!weathered) {
    for (size_t i = 0; i < size; ++i) frame[i] = lit[scene[i]];
  }
  // Objects are cut to the view, and one wholly outside leaves an empty range and draws nothing.
  // Later objects cover earlier ones. The folds are counted from the object's own corner, so they
  // travel with it: 8 pixels right and 0 down gives (2 % 3 - 1) * 12 = +12.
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
        const size_t at = (static_cast<size_t>(y) * options_.width + x) * 3;
        const int colour[3] = {object.red, object.green, object.blue};
        for (size_t c = 0; c < 3; ++c) {
          if (weathered) {
            // Stored without brightness, because the gain below is applied to the whole of light_;
            // the byte path has to apply it here.
            light_[at + c] = static_cast<float>(colour[c] + fold);
          } else {
            frame[at + c] = Clamp((colour[c] + fold) * brightness);
          }
        }
      }
    }
  }
  if (weathered) {
    // After the objects, so that they sway with the scene, and before Fall, so that drops and
    // flakes do not.
    if (weather.cameraX != 0 || weather.cameraY != 0) {
      Shift(weather.cameraX, weather.cameraY);
    }
    Fall(weather);
    // Comes after Fall, so rain and snow are dimmed, lit or turned grey along with the rest.
    if (relit) Light(weather);
    const float gain = static_cast<float>(brightness);
    for (size_t i = 0; i < size; ++i) {
      // Adding 0.5 before the cast, which cuts off the fraction, rounds to the nearest level; the
      // limits are applied first because the cast needs a value that fits a byte.
      frame[i] = static_cast<uint8_t>(
          std::clamp(light_[i] * gain + 0.5f, 0.0f, 255.0f));
    }
  }
  // Level plus noise, saturated, from a table indexed by level + 128 + noise.
  static const std::array<uint8_t, 512> saturate = [] {
    std::array<uint8_t, 512> table{};
    for (int i = 0; i < 512; ++i)
      table[i] = static_cast<uint8_t>(std::clamp(i - 128, 0, 255));
    return table;
  }();
  // Both ends are included: at the largest offset the last value read is the last one in the bank.
  std::uniform_int_distribution<size_t> offset(0, noiseBank_.size() - size);
  const int8_t* noise = noiseBank_.data() + offset(random_);
  // Points at the entry for level 0, so that sums from -128 to 383 can index directly: 5 - 9 gives
  // 0, and 250 + 20 gives 255.
  const uint8_t* table = saturate.data() + 128;
  for (size_t i = 0; i < size; ++i) frame[i] = table[frame[i] + noise[i]];
  // Replaces the whole picture with near black at level 20 and a quarter of the noise. The sum can
  // fall to 20 - 31 = -11, which the table turns into 0.
  if (weather.covered) {
    for (size_t i = 0; i < size; ++i) frame[i] = table[20 + noise[i] / 4];
  }
  // Applied after the cover, so it wins if both are set. Every byte is drawn anew, with no trace
  // of the scene left.
  if (weather.corrupt) {
    std::uniform_int_distribution<int> level(0, 255);
    for (size_t i = 0; i < size; ++i) frame[i] = uint8_t(level(random_));
  }
  // Last, so that noise and corruption go through the compression as well. A quality of 0 or less
  // skips it.
  if (options_.jpegQuality > 0) Compress();
  return frame_;
}

// Works backwards: for each pixel of the result it finds the place a leaf would have come from and
// blends that over the still background. It needs an outdoor scene, since the crown buffers are
// filled just for those.
void SyntheticScene::Sway(const Weather& weather) {
  const int width = options_.width, height = options_.height;
  const double scale = width / 640.0;
  // Gusts come and go; neighbouring clumps move nearly together, distant
  // ones out of step.
  const double t = frameNumber_;
  // The gust factor runs between 0.30 and 1.00 over about 145 frames. A leafSway of 4 thus moves
  // leaves by at most 1.2 to 4 pixels at 640 wide, and by a quarter of that at 160.
  const double amplitude =
      weather.leafSway * scale * (0.65 + 0.35 * std::sin(t / 23.0));
  const int cell = std::max(2, static_cast<int>(16 * scale));
  // The largest shift rounded up, plus one for the blending neighbour: an amplitude of 2.4 gives
  // 4. It is at least 1, which the loop that steps by it needs in order to end.
  const int reach = static_cast<int>(std::ceil(amplitude)) + 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Only near the crown: elsewhere no leaf can move in.
      const size_t here = static_cast<size_t>(y) * width + x;
      bool near = inCrown_[here] != 0;
      // Tests three offsets, -reach, 0 and +reach, along the row and the column, and stops at the
      // first leaf found.
      for (int k = -reach; !near && k <= reach; k += reach) {
        const int sx = std::clamp(x + k, 0, width - 1);
        const int sy = std::clamp(y + k, 0, height - 1);
        near = inCrown_[static_cast<size_t>(y) * width + sx] ||
               inCrown_[static_cast<size_t>(sy) * width + x];
      }
      if (!near) continue;
      // Integer division gives all pixels of a cell one phase; the next cell to the right is 0.5
      // radians ahead and the next one down 0.35.
      const double phase = 0.5 * (x / cell) + 0.35 * (y / cell);
      // Sideways and vertical movement have different periods, about 11 and 15 frames, so a leaf
      // does not retrace one simple loop.
      const double dx = amplitude * std::sin(t * 0.55 + phase);
      const double dy = 0.5 * amplitude * std::cos(t * 0.43 + 1.3 * phase);
      const double u = std::clamp(x + dx, 0.0, width - 1.0);
      const double v = std::clamp(y + dy, 0.0, height - 1.0);
      const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
      const int u1 = std::min(u0 + 1, width - 1);
      const int v1 = std::min(v0 + 1, height - 1);
      const double fu = u - u0, fv = v - v0;
      // Bilinear weights of the four pixels around the source point, in the order of the indices
      // in `at`; they add up to 1.
      const double w[4] = {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv,
                           fu * fv};
      const size_t at[4] = {static_cast<size_t>(v0) * width + u0,
                            static_cast<size_t>(v0) * width + u1,
                            static_cast<size_t>(v1) * width + u0,
                            static_cast<size_t>(v1) * width + u1};
      // alpha is the share of the blend that hits leaves. As leaves_ is zero elsewhere, the sum in
      // leaf is already scaled by that share and is not divided by it. Half leaf at level 100 over
      // a background of 200 gives 50 + 0.5 * 200 = 150.
      double alpha = 0;
      double leaf[3] = {0, 0, 0};
      for (int k = 0; k < 4; ++k) {
        alpha += w[k] * inCrown_[at[k]];
        for (int c = 0; c < 3; ++c) leaf[c] += w[k] * leaves_[3 * at[k] + c];
      }
      for (int c = 0; c < 3; ++c) {
        light_[3 * here + c] =
            static_cast<float>(leaf[c] + (1 - alpha) * behind_[3 * here + c]);
      }
    }
  }
}

// `cloud` is the left edge as a share of the width. At -0.65 or less, or at 1 or more, the shadow
// lies outside the view, so raising it slides the cloud across from left to right.
void SyntheticScene::Shade(double cloud) {
  // 20 percent darker under the cloud, which covers 40 percent of the
  // view, with soft edges.
  const int width = options_.width;
  // Borrows the buffer that Shift uses too. Neither expects to find its contents again, and each
  // sets the size it needs.
  std::vector<float>& factor = work_;
  factor.resize(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    const double u = double(x) / width;
    // With cloud at 0.2 the shadow deepens from u = 0.2 to 0.45, is full until 0.6 and fades out
    // by 0.85. At 0.325 inside is 0.5 and the factor 0.9.
    const double inside =
        Smooth((u - cloud) / 0.25) * Smooth((cloud + 0.65 - u) / 0.25);
    factor[static_cast<size_t>(x)] = static_cast<float>(1.0 - 0.2 * inside);
  }
  for (int y = 0; y < options_.height; ++y) {
    float* row = light_.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) row[3 * x + c] *= factor[size_t(x)];
    }
  }
}

// Each pixel takes the value found dx to the right and dy below it, so a positive dx moves the
// picture to the left. Places beyond the border repeat the border pixel.
void SyntheticScene::Shift(double dx, double dy) {
  // Bilinear: what a camera turned by less than a pixel sees.
  const int width = options_.width, height = options_.height;
  // Rounded down rather than towards zero, so the fraction stays in 0..1 for negative shifts: -0.3
  // gives -1 and 0.7, that is 0.3 of the left neighbour and 0.7 of the pixel itself.
  const int ix = static_cast<int>(std::floor(dx)),
            iy = static_cast<int>(std::floor(dy));
  const float fx = static_cast<float>(dx - ix),
              fy = static_cast<float>(dy - iy);
  work_.resize(light_.size());
  for (int y = 0; y < height; ++y) {
    const int y0 = std::clamp(y + iy, 0, height - 1);
    const int y1 = std::clamp(y + iy + 1, 0, height - 1);
    for (int x = 0; x < width; ++x) {
      const int x0 = std::clamp(x + ix, 0, width - 1);
      const int x1 = std::clamp(x + ix + 1, 0, width - 1);
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int px, int py) {
          return light_[(static_cast<size_t>(py) * width + px) * 3 + c];
        };
        work_[(static_cast<size_t>(y) * width + x) * 3 + c] =
            (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x1, y0)) +
            fy * ((1 - fx) * at(x0, y1) + fx * at(x1, y1));
      }
    }
  }
  // The result needs its own buffer, because later pixels still read the unshifted neighbours.
  // Swapping saves copying it back.
  light_.swap(work_);
}

void SyntheticScene::Fall(const Weather& weather) {
  const int width = options_.width, height = options_.height;
  const double scale = width / 640.0;
  const double pixels = double(width) * height;
  // Ignores points outside the view, so the loops below need no clipping. The mix moves a channel
  // part of the way to the level: 100 towards 200 at 0.45 gives 145. Where drops overlap, it is
  // applied again.
  const auto brighten = [&](int x, int y, float level, float mix) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    float* pixel = &light_[(static_cast<size_t>(y) * width + x) * 3];
    for (int c = 0; c < 3; ++c) pixel[c] += mix * (level - pixel[c]);
  };
  if (weather.rain > 0) {
    // Thin, slanting streaks, each in one frame only.
    const int length = std::max(4, static_cast<int>(18 * scale));
    const int thickness =
        std::max(1, static_cast<int>(std::lround(1.5 * scale)));
    // `rain` is the share of the view the streaks would cover without overlap. At 640 x 480 a
    // streak is 18 x 2 pixels, so 0.01 gives 3072 / 36 = 85 streaks.
    const int count =
        static_cast<int>(weather.rain * pixels / (length * thickness));
    // Starting up to a full length above the view lets streaks enter through the top edge.
    std::uniform_int_distribution<int> px(0, width - 1),
        py(-length, height - 1);
    for (int i = 0; i < count; ++i) {
      const int x0 = px(random_), y0 = py(random_);
      for (int k = 0; k < length; ++k) {
        for (int t = 0; t < thickness; ++t) {
          brighten(x0 + k / 4 + t, y0 + k, 200.0f, 0.45f);
        }
      }
    }
  }
  if (weather.snow > 0) {
    // Flakes drift down, a few pixels a frame: each lights a place for a
    // frame or two.
    const double radius = std::max(0.8, 2.5 * scale);
    // Counted by area as for rain: at 640 x 480 the radius is 2.5, so a share of 0.02 gives 6144 /
    // 19.6 = 313 flakes.
    const size_t count =
        static_cast<size_t>(weather.snow * pixels / (3.14 * radius * radius));
    std::uniform_real_distribution<double> ux(0, width), uy(0, height),
        drift(-1.5, 1.5);
    // The flakes live on between calls, which is what makes them drift instead of flicker. New
    // ones are added just as far as the count asks, spread over the whole view.
    while (flakes_.size() < count) {
      flakes_.push_back({ux(random_), uy(random_), drift(random_)});
    }
    for (Flake& flake : flakes_) {
      // 5 to 9 pixels a frame at 640 wide. Taking the sine of the flake's own x gives flakes
      // different speeds without storing one.
      flake.y += 7 * scale + 2 * scale * std::sin(flake.x);
      flake.x += flake.drift * scale;
      // A flake starts again above the top once it is fully below the view, which keeps the number
      // constant. One that drifts out sideways stays unseen until it has fallen that far.
      if (flake.y > height + radius) {
        flake = {ux(random_), -radius, drift(random_)};
      }
      // At 160 wide the radius is held at 0.8: the loops then visit 3 x 3 pixels, but just the
      // middle one passes the circle test.
      const int r = static_cast<int>(std::ceil(radius));
      for (int y = -r; y <= r; ++y) {
        for (int x = -r; x <= r; ++x) {
          if (x * x + y * y > radius * radius) continue;
          brighten(static_cast<int>(flake.x) + x, static_cast<int>(flake.y) + y,
                   235.0f, 0.8f);
        }
      }
    }
  }
}

// Lamp and headlights are gathered in one factor per pixel, and the blob is blended in after that
// factor, so a lamp that is off does not dim it.
void SyntheticScene::Light(const Weather& weather) {
  const int width = options_.width, height = options_.height;
  const double sigma = 0.07 * width;
  for (int y = 0; y < height; ++y) {
    const double v = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / width;
      float* pixel = &light_[(static_cast<size_t>(y) * width + x) * 3];
      double factor = 1.0;
      if (weather.lamp != 1.0) {
        // Strongest under the lamp, a little everywhere.
        const double near = (u - 0.3) * (u - 0.3) + (v - 0.3) * (v - 0.3);
        const double share = 0.4 + 0.6 * std::exp(-near / 0.15);
        // With the lamp at 0 the factor is 0.3 right under it and about 0.72 in the far corner, so
        // the room never turns fully black. Values above 1 brighten instead.
        factor *= 1.0 - (1.0 - weather.lamp) * 0.7 * share;
      }
      if (weather.headlights) {
        // A beam on the ground, three times as bright at its middle.
        const double du = (u - *weather.headlights) / 0.14;
        const double dv = (v - 0.78) / 0.12;
        // At the middle the factor is 3; 0.14 of the width to the side it is 1 + 2 * 0.37, about
        // 1.74.
        factor *= 1.0 + 2.0 * std::exp(-du * du - dv * dv);
      }
      if (weather.infrared) {
        // Leaves and cloth reflect infrared in other proportions than
        // visible light: another mix of the channels, one level for all.
        const float level = 0.25f * pixel[0] + 0.5f * pixel[1] +
                            0.25f * pixel[2] + 0.15f * (pixel[1] - pixel[2]);
        // Grey keeps its level, as the main weights add up to 1 and the green-blue term vanishes.
        // A leaf of 70, 100, 55 becomes 88 in all three channels.
        pixel[0] = pixel[1] = pixel[2] = level;
      }
      for (int c = 0; c < 3; ++c) pixel[c] *= static_cast<float>(factor);
      if (weather.blobX) {
        // Out of focus: a soft disc lit by the camera's own infrared.
        const double dx = x - *weather.blobX * width;
        const double dy = y - weather.blobY * height;
        const double alpha =
            0.6 * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
        // Below this share the blend would change a channel by less than one level (0.004 * 230 =
        // 0.92), so the pixel is left alone.
        if (alpha < 0.004) continue;
        for (int c = 0; c < 3; ++c) {
          pixel[c] = static_cast<float>(pixel[c] + alpha * (230.0 - pixel[c]));
        }
      }
    }
  }
}

// Overwrites frame_ with its decoded copy, so the caller sees the blocks and colour loss of the
// chosen quality. A failure of the encoder is thrown as std::runtime_error.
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
  // The error handler must be in place before the decompressor is created, since libjpeg reports
  // through it from the first call on.
  decompress.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&decompress);
  // libjpeg reads straight from this memory, so `encoded` has to stay alive and unchanged until
  // decoding ends.
  jpeg_mem_src(&decompress, encoded.data(),
               static_cast<unsigned long>(encoded.size()));
  jpeg_read_header(&decompress, TRUE);
  // Must stand between reading the header, which sets the default output format, and the start of
  // decompression, which uses it.
  decompress.out_color_space = JCS_RGB;
  jpeg_start_decompress(&decompress);
  const size_t stride = static_cast<size_t>(options_.width) * 3;
  while (decompress.output_scanline < decompress.output_height) {
    // Each row is decoded directly into its place in frame_; jpeg_read_scanlines moves
    // output_scanline on, which ends the loop.
    JSAMPROW row = frame_.data() + stride * decompress.output_scanline;
    jpeg_read_scanlines(&decompress, &row, 1);
  }
  jpeg_finish_decompress(&decompress);
  jpeg_destroy_decompress(&decompress);
}

// Makes an upright box with sides of about 3 to 4. Both sides are rounded up, so it covers at
// least the area asked for: 0.05 of 307200 pixels is 15360, giving 108 x 143 = 15444. The fraction
// must be above 0, as the height is divided by the width, and a box placed partly outside the view
// shows less.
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

// Uses a generator of its own, so equal arguments give the same picture whatever else has been
// drawn.
std::vector<uint8_t> TexturedBackdrop(int width, int height, double level,
                                      double depth, uint32_t seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> unit(0.0, 1.0);
  // Patches: random levels on a coarse grid, blended bilinearly; then grain
  // of single pixels on top. Sizes as at 320 wide.
  const int cell = std::max(2, width / 64);
  // Blending reads the grid point to the right of and below each cell, hence the extra column and
  // row: at 320 wide cells are 5 pixels, the last pixel is in cell 63 and reads point 64 of 66.
  const int cellsX = width / cell + 2, cellsY = height / cell + 2;
  std::vector<double> grid(static_cast<size_t>(cellsX) * cellsY);
  for (double& value : grid) value = unit(random);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double u = double(x) / cell, v = double(y) / cell;
      const int u0 = static_cast<int>(u), v0 = static_cast<int>(v);
      const double fu = u - u0, fv = v - v0;
      const auto at = [&](int i, int j) {
        return grid[static_cast<size_t>(j) * cellsX + i];
      };
      const double patch =
          (1 - fv) * ((1 - fu) * at(u0, v0) + fu * at(u0 + 1, v0)) +
          fv * ((1 - fu) * at(u0, v0 + 1) + fu * at(u0 + 1, v0 + 1));
      // `depth` scales patches and grain together: at a grid point, depth 10 gives a standard
      // deviation of 10 * sqrt(0.64 + 0.25), about 9.4 levels. The one grain value serves all
      // three channels, so just the fixed offsets below tint the picture.
      const double grey = level + depth * (0.8 * patch + 0.5 * unit(random));
      uint8_t* pixel = &out[(static_cast<size_t>(y) * width + x) * 3];
      pixel[0] = Clamp(grey + 12);
      pixel[1] = Clamp(grey);
      pixel[2] = Clamp(grey - 14);
    }
  }
  return out;
}

}  // namespace oculix::motiscope::testing
