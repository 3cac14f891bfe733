// Conversions of the YUV pictures that cameras and decoders deliver into
// 32-bit pixels (bytes B, G, R, X), for the sources whose system reader
// cannot convert them itself. Video range (Y 16..235) and the BT.601
// matrix; the motion analysis needs no finer colour.
//
// Pure functions over explicit buffers; `pitch` is the distance in bytes
// from one row of the (first) plane to the next. The output has width * 4
// bytes a row. Widths and heights are at least 1; odd sizes are allowed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lensmod {

// Packed 4:2:2, bytes Y0 U Y1 V.
void Yuy2ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                uint8_t* out);

// A Y plane of `planeHeight` rows (the picture's height, or more when the
// buffer pads it), then one plane of interleaved U V at half resolution,
// with the same pitch.
void Nv12ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                int planeHeight, uint8_t* out);

// A Y plane of `planeHeight` rows, then two planes at half resolution with
// half the pitch: U then V (I420), or V then U when `vFirst` (YV12).
void I420ToBgrx(const uint8_t* picture, ptrdiff_t pitch, int width, int height,
                int planeHeight, bool vFirst, uint8_t* out);

}  // namespace lensmod
