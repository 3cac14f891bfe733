// BgrxScaler: turns the 32-bit pictures that Media Foundation delivers
// (bytes B, G, R, X in memory) into the module's frames: RGB, 3 bytes a
// pixel, rows from the top, scaled bilinearly to the requested size.
//
// Configure once per picture format; Scale then allocates nothing. Not
// thread-safe: one scaler per source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lensmod {

class BgrxScaler {
 public:
  // False (and the scaler unusable) for a side below 1.
  bool Configure(int sourceWidth, int sourceHeight, int width, int height);
  // `firstRow` is the top row of the picture, `pitch` the distance in bytes
  // from one row to the next below it (negative for a picture stored
  // bottom-up). Writes width * height * 3 bytes to `frame`.
  void Scale(const uint8_t* firstRow, ptrdiff_t pitch, uint8_t* frame) const;

  int sourceWidth() const { return sourceWidth_; }
  int sourceHeight() const { return sourceHeight_; }

 private:
  // Where an output column or row samples the source: the two neighbours
  // and the weight of the second one, in 1/256.
  struct Tap {
    int first;
    int second;
    int weight;
  };
  static void MakeTaps(int sourceSide, int side, std::vector<Tap>& taps);

  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<Tap> columns_;
  std::vector<Tap> rows_;
};

}  // namespace lensmod
