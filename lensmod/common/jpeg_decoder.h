// JpegDecoder: decodes a JPEG picture with libjpeg-turbo straight into an RGB
// frame, when the picture (scaled by the decoder's own DCT scaling, 1/8 to
// 2) comes out exactly at the frame's size. Pictures in CMYK or YCCK, as
// some cameras send them, are converted to RGB row by row (libjpeg-turbo
// itself only goes as far as CMYK).
//
// Not thread-safe: one decoder per capture thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lensmod {

class JpegDecoder {
 public:
  enum class Result {
    kDecoded,    // the frame holds the picture
    kOtherSize,  // no DCT scale gives the frame's size; frame untouched
    kBad,        // not a JPEG the decoder can read; frame may be partly written
  };

  // How pictures are decoded. libjpeg-turbo's SIMD code makes the accurate
  // DCT and smooth chroma upsampling cost the same as the fast DCT and
  // plain upsampling, within the noise of bench/lensmod
  // (BM_DecodeLibjpegTurbo: 0.78 to 0.83 ms for a 640x480 picture), while
  // the fast settings are off by 0.4 to 1.5 grey levels on average: the
  // accurate settings stay.
  struct Options {
    bool fastDct = false;
    bool smoothChroma = true;
  };

  JpegDecoder();
  explicit JpegDecoder(Options options);
  ~JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // `frame` holds width * height * 3 bytes.
  Result Decode(const uint8_t* data, size_t size, uint8_t* frame, int width,
                int height);
  // What Decode would say from the picture's headers alone, without
  // decoding its picture data: kDecoded for a JPEG that comes out at the
  // frame's size, in colours libjpeg can convert to RGB.
  Result Check(const uint8_t* data, size_t size, int width, int height);
  // After kBad: libjpeg's reason ("Unsupported JPEG data precision 12").
  const char* LastError() const;

  // libjpeg's state, kept from picture to picture.
  struct State;

 private:
  // Reads the headers and sets the scale; the decoder is left mid-picture
  // when it returns kDecoded.
  Result Start(const uint8_t* data, size_t size, int width, int height);

  const Options options_;
  std::unique_ptr<State> state_;
};

}  // namespace lensmod
