/*
 * Makes a backdrop from the first picture a file yields: one frame is read through ClipReader, a
 * centred cut with the target's shape is chosen, and each output pixel averages the source pixels
 * in its box. A failed read returns early with an error text and no pixels.
 */
#include "photo_backdrop.h"

#include <algorithm>
#include <cstddef>

#include "clip_reader.h"

namespace oculix::motiscope::bench {

std::vector<uint8_t> LoadBackdrop(const std::string& path, int width,
                                  int height, std::string& error) {
  ClipReader reader(path);
  std::vector<uint8_t> photo;
  if (!reader.Next(photo)) {
    error = reader.error().empty() ? path + ": no picture" : reader.error();
    return {};
  }
  // The largest part of the photograph with the frame's shape, around its
  // middle; each frame pixel the mean of the photograph's pixels under it.
  const int sourceWidth = reader.width(), sourceHeight = reader.height();
  double cutWidth = sourceWidth, cutHeight = sourceHeight;
  // Compares the two shapes by cross-multiplying. A 600x400 photograph for a 640x480 frame gives
  // 288000 > 256000, so it is too wide: the cut becomes 533.3 wide and starts 33.3 pixels from the
  // left.
  if (cutWidth * height > cutHeight * width) {
    cutWidth = cutHeight * width / height;
  } else {
    cutHeight = cutWidth * height / width;
  }
  const double left = (sourceWidth - cutWidth) / 2;
  const double top = (sourceHeight - cutHeight) / 2;
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    const int y0 = static_cast<int>(top + cutHeight * y / height);
    // When the photograph is enlarged, both ends of a box can round to the same row; at least one
    // row is kept so that there is something to average.
    const int y1 =
        std::max(y0 + 1, static_cast<int>(top + cutHeight * (y + 1) / height));
    for (int x = 0; x < width; ++x) {
      const int x0 = static_cast<int>(left + cutWidth * x / width);
      const int x1 =
          std::max(x0 + 1, static_cast<int>(left + cutWidth * (x + 1) / width));
      uint32_t sum[3] = {0, 0, 0};
      // The box is capped at the photograph's edge, so the forced extra row or column cannot read
      // past the pixels.
      for (int v = y0; v < std::min(y1, sourceHeight); ++v) {
        for (int u = x0; u < std::min(x1, sourceWidth); ++u) {
          const uint8_t* pixel =
              &photo[(static_cast<size_t>(v) * sourceWidth + u) * 3];
          for (int c = 0; c < 3; ++c) sum[c] += pixel[c];
        }
      }
      const uint32_t count = static_cast<uint32_t>(
          std::max(1, (std::min(y1, sourceHeight) - y0) *
                          (std::min(x1, sourceWidth) - x0)));
      for (int c = 0; c < 3; ++c) {
        // Adding half the count rounds to the nearest value: a sum of 5 over 2 pixels gives 3, not
        // 2.
        out[(static_cast<size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>((sum[c] + count / 2) / count);
      }
    }
  }
  return out;
}

}  // namespace oculix::motiscope::bench
