/*
 * Paints a picture in memory and encodes pictures as JPEG files. StoppedPicture works from back to
 * front on a Canvas: background, ring and square, then the text, since later paint covers earlier
 * paint. The drawing methods reach the pixels through Blend, which clips and mixes colours. Take
 * finally hands over the buffer, and WriteJpegFile needs only such a buffer, not the Canvas.
 */
#include "tools/assetgen/stopped_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "jpeg/jpeg_encoder.h"
#include "tools/assetgen/bitmap_font.h"

namespace oculix::assetgen {
namespace {

struct Colour {
  double r, g, b;
};

constexpr Colour kRed{216, 58, 58};
constexpr Colour kWhite{236, 239, 244};
constexpr Colour kGrey{138, 147, 166};

class Canvas {
 public:
  Canvas() : pixels_(size_t{kPictureWidth} * kPictureHeight * 3) {}

  // Top #1c2230 fading to #0e1118 at the bottom.
  void Background() {
    for (int y = 0; y < kPictureHeight; ++y) {
      // Dividing by height - 1 makes t exactly 1 on the last row, where the colour is 14, 17, 24.
      const double t = static_cast<double>(y) / (kPictureHeight - 1);
      const Colour c{28 - 14 * t, 34 - 17 * t, 48 - 24 * t};
      for (int x = 0; x < kPictureWidth; ++x) Blend(x, y, c, 1.0);
    }
  }

  // Paints where `inside` holds, with 4x4 samples a pixel for soft edges.
  void Shape(const std::function<bool(double, double)>& inside,
             const Colour& colour) {
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            // Samples lie at 0.125, 0.375, 0.625 and 0.875 of the pixel each way; 8 hits of 16
            // blend the colour at half strength.
            hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0) ? 1 : 0;
          }
        }
        if (hits > 0) Blend(x, y, colour, hits / 16.0);
      }
    }
  }

  // Capital letters, each font pixel a `scale` square, centred on
  // `centreX`, with the top at `top`.
  void Text(const std::string& text, int scale, int centreX, int top,
            const Colour& colour) {
    const int left = centreX - TextWidth(text) * scale / 2;
    for (size_t i = 0; i < text.size(); ++i) {
      // A letter advances by its width plus one font pixel, the same gap TextWidth counts;
      // otherwise the text would be off centre.
      const int glyphLeft =
          left + static_cast<int>(i) * (kGlyphWidth + 1) * scale;
      for (int gy = 0; gy < kGlyphHeight; ++gy) {
        for (int gx = 0; gx < kGlyphWidth; ++gx) {
          if (!GlyphPixel(text[i], gx, gy)) continue;
          for (int py = 0; py < scale; ++py) {
            for (int px = 0; px < scale; ++px) {
              Blend(glyphLeft + gx * scale + px, top + gy * scale + py, colour,
                    1.0);
            }
          }
        }
      }
    }
  }

  // Moves the pixels out, so nothing may be drawn on the canvas afterwards.
  std::vector<uint8_t> Take() { return std::move(pixels_); }

 private:
  void Blend(int x, int y, const Colour& c, double amount) {
    // Parts of a shape or text beyond the edge are dropped here, before the index is computed.
    if (x < 0 || y < 0 || x >= kPictureWidth || y >= kPictureHeight) return;
    uint8_t* p = &pixels_[(size_t{static_cast<size_t>(y)} * kPictureWidth +
                           static_cast<size_t>(x)) *
                          3];
    const double channels[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
      p[i] = static_cast<uint8_t>(
          std::lround(p[i] * (1.0 - amount) + channels[i] * amount));
    }
  }

  std::vector<uint8_t> pixels_;
};

}  // namespace

std::vector<uint8_t> StoppedPicture() {
  Canvas canvas;
  canvas.Background();
  constexpr double cx = kPictureWidth / 2.0;
  constexpr double cy = 180.0;
  // A ring with a rounded square inside: the usual "stopped" sign.
  canvas.Shape(
      [](double x, double y) {
        const double d = std::hypot(x - cx, y - cy);
        return d <= 92.0 && d >= 78.0;
      },
      kRed);
  canvas.Shape(
      [](double x, double y) {
        constexpr double half = 38.0;
        constexpr double corner = 8.0;
        // Distance beyond an inner square of half side 30. At (38, 0) from the centre it is 8,
        // just inside; at (38, 38) it is about 11.3, outside, which rounds the corner.
        const double dx = std::max(std::abs(x - cx) - (half - corner), 0.0);
        const double dy = std::max(std::abs(y - cy) - (half - corner), 0.0);
        return std::hypot(dx, dy) <= corner;
      },
      kRed);
  canvas.Text("MONITOR STOPPED", 5, kPictureWidth / 2, 315, kWhite);
  canvas.Text("OCULIX IS NOT WATCHING", 2, kPictureWidth / 2, 385, kGrey);
  return canvas.Take();
}

bool WriteJpegFile(const std::string& path, const std::vector<uint8_t>& rgb,
                   int width, int height, int quality) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::string error;
  const bool encoded = jpeg::EncodeToFile(
      {rgb.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height)},
      quality, file, error);
  if (!encoded)
    std::fprintf(stderr, "assetgen: %s: %s\n", path.c_str(), error.c_str());
  // The stream's error flag has to be read before fclose ends the stream. fclose stands first in
  // the condition so that it runs even after a failed encoding, and its own failure to flush
  // counts too.
  const bool written = std::ferror(file) == 0;
  return std::fclose(file) == 0 && written && encoded;
}

}  // namespace oculix::assetgen
