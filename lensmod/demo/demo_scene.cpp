#include "lensmod/demo/demo_scene.h"

#include <algorithm>
#include <cmath>

namespace lensmod {
namespace {

struct Colour {
  int r, g, b;
};

// Paints into an RGB picture with coordinates given as fractions of its
// width and height, so the scene looks alike at every size.
class Painter {
 public:
  Painter(uint8_t* pixels, int width, int height)
      : pixels_(pixels), width_(width), height_(height) {}

  void Rect(double x0, double y0, double x1, double y1, Colour c) const {
    const int left = Column(x0), right = Column(x1);
    const int top = Row(y0), bottom = Row(y1);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x) Put(x, y, c);
    }
  }

  // A vertical band shading from `top` colour to `bottom` colour.
  void Gradient(double y0, double y1, Colour top, Colour bottom) const {
    const int first = Row(y0), last = Row(y1);
    for (int y = first; y < last; ++y) {
      const double t =
          last - first > 1 ? double(y - first) / (last - first - 1) : 0.0;
      const Colour c{Mix(top.r, bottom.r, t), Mix(top.g, bottom.g, t),
                     Mix(top.b, bottom.b, t)};
      for (int x = 0; x < width_; ++x) Put(x, y, c);
    }
  }

  // An ellipse around (cx, cy); radii as fractions of the height, so a
  // circle stays round.
  void Ellipse(double cx, double cy, double rx, double ry, Colour c) const {
    const double centreX = cx * width_, centreY = cy * height_;
    const double radiusX = rx * height_, radiusY = ry * height_;
    if (radiusX <= 0 || radiusY <= 0) return;
    const int top = std::max(0, int(std::floor(centreY - radiusY)));
    const int bottom = std::min(height_, int(std::ceil(centreY + radiusY)) + 1);
    for (int y = top; y < bottom; ++y) {
      const double dy = (y + 0.5 - centreY) / radiusY;
      if (dy * dy > 1.0) continue;
      const double half = radiusX * std::sqrt(1.0 - dy * dy);
      const int left = std::max(0, int(std::lround(centreX - half)));
      const int right = std::min(width_, int(std::lround(centreX + half)));
      for (int x = left; x < right; ++x) Put(x, y, c);
    }
  }

  // A bar from (x0, y0) to (x1, y1) of `thickness` (fraction of the
  // height), for limbs.
  void Bar(double x0, double y0, double x1, double y1, double thickness,
           Colour c) const {
    const double length = std::hypot((x1 - x0) * width_, (y1 - y0) * height_);
    const int steps = std::max(1, int(length / 2.0));
    for (int i = 0; i <= steps; ++i) {
      const double t = double(i) / steps;
      Ellipse(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2,
              thickness / 2, c);
    }
  }

 private:
  static int Mix(int a, int b, double t) {
    return int(std::lround(a + (b - a) * t));
  }
  int Column(double x) const {
    return std::clamp(int(std::lround(x * width_)), 0, width_);
  }
  int Row(double y) const {
    return std::clamp(int(std::lround(y * height_)), 0, height_);
  }
  void Put(int x, int y, Colour c) const {
    uint8_t* p = pixels_ + (size_t(y) * size_t(width_) + size_t(x)) * 3;
    p[0] = uint8_t(c.r);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.b);
  }

  uint8_t* pixels_;
  int width_;
  int height_;
};

void PaintRoom(const Painter& paint) {
  // Wall and floor.
  paint.Gradient(0.0, 0.62, {214, 204, 184}, {190, 178, 158});
  paint.Gradient(0.62, 1.0, {150, 112, 80}, {112, 82, 58});
  paint.Rect(0.0, 0.615, 1.0, 0.635, {96, 84, 72});
  // Window with its frame and bars.
  paint.Rect(0.07, 0.09, 0.31, 0.43, {236, 236, 232});
  paint.Rect(0.085, 0.11, 0.295, 0.41, {198, 220, 236});
  paint.Rect(0.185, 0.11, 0.195, 0.41, {236, 236, 232});
  paint.Rect(0.085, 0.255, 0.295, 0.265, {236, 236, 232});
  // A picture on the wall.
  paint.Rect(0.62, 0.14, 0.79, 0.33, {92, 64, 44});
  paint.Rect(0.635, 0.16, 0.775, 0.31, {120, 152, 112});
  paint.Ellipse(0.70, 0.21, 0.03, 0.03, {226, 200, 120});
  // Rug, table and lamp.
  paint.Ellipse(0.45, 0.86, 0.30, 0.07, {150, 62, 60});
  paint.Rect(0.18, 0.60, 0.42, 0.635, {112, 76, 50});
  paint.Rect(0.20, 0.635, 0.215, 0.82, {96, 64, 42});
  paint.Rect(0.385, 0.635, 0.40, 0.82, {96, 64, 42});
  paint.Rect(0.475, 0.30, 0.485, 0.78, {60, 60, 64});
  paint.Rect(0.45, 0.77, 0.51, 0.785, {60, 60, 64});
  paint.Rect(0.445, 0.24, 0.515, 0.31, {240, 226, 180});
  // Sofa: back, seat, arms.
  paint.Rect(0.57, 0.46, 0.93, 0.60, {70, 102, 84});
  paint.Rect(0.57, 0.60, 0.93, 0.72, {62, 92, 76});
  paint.Rect(0.55, 0.52, 0.59, 0.74, {56, 84, 70});
  paint.Rect(0.91, 0.52, 0.95, 0.74, {56, 84, 70});
  paint.Rect(0.58, 0.74, 0.60, 0.78, {40, 32, 28});
  paint.Rect(0.90, 0.74, 0.92, 0.78, {40, 32, 28});
}

// Sensor noise: a fixed table of small, roughly Gaussian values read from
// a different place each frame, which costs no random numbers per pixel.
std::vector<int8_t> MakeNoise(size_t count) {
  std::vector<int8_t> noise(count);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (auto& value : noise) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Sum of four values in 0..3, centred: -6..6, mostly within +-3.
    int sum = 0;
    for (int i = 0; i < 4; ++i) sum += int((state >> (8 * i)) & 3);
    value = int8_t(sum - 6 + ((state >> 40) & 1));
    value = int8_t(std::clamp<int>(value, -4, 4));
  }
  return noise;
}

constexpr size_t kNoiseSlack = 65'536;

}  // namespace

DemoScene::DemoScene(int width, int height, int64_t periodUs)
    : width_(width),
      height_(height),
      periodUs_(std::max(periodUs, kCrossingUs)),
      room_(size_t(width) * size_t(height) * 3),
      noise_(MakeNoise(room_.size() + kNoiseSlack)) {
  PaintRoom(Painter(room_.data(), width_, height_));
}

double DemoScene::FigurePosition(int64_t timeUs, int64_t periodUs) {
  if (timeUs < kCalmUs) return -1e9;
  const int64_t since = timeUs - kCalmUs;
  const int64_t within = since % periodUs;
  if (within >= kCrossingUs) return -1e9;
  const double progress = double(within) / double(kCrossingUs);
  // From a little beyond one edge to a little beyond the other; every
  // other walk goes back.
  const double position = -0.2 + 1.4 * progress;
  return (since / periodUs) % 2 == 0 ? position : 1.0 - position;
}

void DemoScene::Render(int64_t timeUs, uint64_t noiseSeed,
                       uint8_t* frame) const {
  uint64_t mixed = (noiseSeed + 1) * 0x9E3779B97F4A7C15ull;
  mixed ^= mixed >> 29;
  const int8_t* noise = noise_.data() + mixed % kNoiseSlack;
  const uint8_t* room = room_.data();
  for (size_t i = 0; i < room_.size(); ++i) {
    frame[i] = uint8_t(std::clamp(int(room[i]) + int(noise[i]), 0, 255));
  }
  const double centre = FigurePosition(timeUs, periodUs_);
  if (centre > -1.0) DrawFigure(centre, timeUs, frame);
}

void DemoScene::DrawFigure(double centre, int64_t timeUs,
                           uint8_t* frame) const {
  const Painter paint(frame, width_, height_);
  // Sizes are fractions of the picture height; the figure is about three
  // quarters of it tall, standing on the floor.
  const double aspect = double(height_) / double(width_);
  const double feet = 0.95, tall = 0.74;
  const double top = feet - tall;
  const double stride = std::sin(double(timeUs) / 1e6 * 2.0 * 3.14159265 * 1.6);
  const double hipY = top + 0.52 * tall;
  const double shoulderY = top + 0.19 * tall;
  const double legSwing = 0.09 * tall * stride * aspect;
  const double armSwing = 0.07 * tall * stride * aspect;
  const Colour skin{222, 184, 150}, hair{58, 40, 30}, shirt{164, 40, 44},
      trousers{40, 46, 92}, shoes{30, 28, 28};
  // Legs, then body and arms, then the head.
  paint.Bar(centre - 0.04 * aspect * tall, hipY, centre - legSwing, feet - 0.02,
            0.10 * tall, trousers);
  paint.Bar(centre + 0.04 * aspect * tall, hipY, centre + legSwing, feet - 0.02,
            0.10 * tall, trousers);
  paint.Ellipse(centre - legSwing, feet - 0.01, 0.06 * tall, 0.025 * tall,
                shoes);
  paint.Ellipse(centre + legSwing, feet - 0.01, 0.06 * tall, 0.025 * tall,
                shoes);
  const double halfBody = 0.14 * tall * aspect;
  paint.Rect(centre - halfBody, shoulderY, centre + halfBody, hipY + 0.03,
             shirt);
  paint.Bar(centre - halfBody, shoulderY + 0.02, centre - halfBody + armSwing,
            hipY + 0.02, 0.075 * tall, shirt);
  paint.Bar(centre + halfBody, shoulderY + 0.02, centre + halfBody - armSwing,
            hipY + 0.02, 0.075 * tall, shirt);
  paint.Ellipse(centre - halfBody + armSwing, hipY + 0.05, 0.04 * tall,
                0.04 * tall, skin);
  paint.Ellipse(centre + halfBody - armSwing, hipY + 0.05, 0.04 * tall,
                0.04 * tall, skin);
  const double headY = top + 0.09 * tall;
  paint.Ellipse(centre, headY, 0.085 * tall, 0.095 * tall, skin);
  paint.Ellipse(centre, headY - 0.045 * tall, 0.085 * tall, 0.05 * tall, hair);
}

}  // namespace lensmod
