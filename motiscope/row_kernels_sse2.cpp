// The row steps with SSE2, 16 or 32 pixels at a time; the baseline of every
// x86-64 processor.
#include <emmintrin.h>

#include "motiscope/row_kernels_x86.h"

namespace oculix::motiscope {
namespace {

__m128i Load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

void Store(uint8_t* at, __m128i value) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(at), value);
}

void GrayRow(const uint8_t* rgb, uint8_t* gray, int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    // 96 bytes, 32 pixels. Interleaving the first half of the bytes with the
    // second half moves byte i to 2i mod 95; five rounds move it to 32i mod
    // 95, so byte 3p + c (channel c of pixel p) lands at 32c + p: the
    // channels come out as planes, red, green, blue, 32 bytes each.
    const uint8_t* p = rgb + 3 * x;
    __m128i v[6];
    for (int i = 0; i < 6; ++i) v[i] = Load(p + 16 * i);
    for (int round = 0; round < 5; ++round) {
      __m128i next[6];
      for (int i = 0; i < 3; ++i) {
        next[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 3]);
        next[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 3]);
      }
      for (int i = 0; i < 6; ++i) v[i] = next[i];
    }
    for (int half = 0; half < 2; ++half) {
      const __m128i rb = _mm_avg_epu8(v[half], v[4 + half]);
      Store(gray + x + 16 * half, _mm_avg_epu8(rb, v[2 + half]));
    }
  }
  ScalarKernels().grayRow(rgb + 3 * x, gray + x, width - x);
}

void ScaleRow(uint8_t* background, int width, uint32_t gainQ8) {
  const __m128i gain = _mm_set1_epi16(static_cast<short>(gainQ8));
  const __m128i half = _mm_set1_epi16(128);
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i b = Load(background + x);
    const __m128i low = _mm_or_si128(_mm_unpacklo_epi8(zero, b), half);
    const __m128i high = _mm_or_si128(_mm_unpackhi_epi8(zero, b), half);
    Store(background + x, _mm_packus_epi16(_mm_mulhi_epu16(low, gain),
                                           _mm_mulhi_epu16(high, gain)));
  }
  ScalarKernels().scaleRow(background + x, width - x, gainQ8);
}

// 16 pixels of UpdateRow; returns their change bits.
uint32_t Update16(const uint8_t* gray, uint8_t* background, uint8_t* spread,
                  SpreadLimits limits) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i g = Load(gray);
  __m128i b = Load(background);
  __m128i s = Load(spread);
  // Each of background and spread moves one level toward its target:
  // clamped between its value minus one and plus one.
  b = _mm_max_epu8(_mm_min_epu8(g, _mm_adds_epu8(b, one)),
                   _mm_subs_epu8(b, one));
  const __m128i d = _mm_or_si128(_mm_subs_epu8(g, b), _mm_subs_epu8(b, g));
  __m128i target = _mm_adds_epu8(d, d);
  target = _mm_adds_epu8(target, target);
  target = _mm_max_epu8(
      _mm_min_epu8(target, _mm_set1_epi8(static_cast<char>(limits.high))),
      _mm_set1_epi8(static_cast<char>(limits.low)));
  s = _mm_max_epu8(_mm_min_epu8(target, _mm_adds_epu8(s, one)),
                   _mm_subs_epu8(s, one));
  Store(background, b);
  Store(spread, s);
  const __m128i calm = _mm_cmpeq_epi8(_mm_subs_epu8(d, s), zero);
  return ~static_cast<uint32_t>(_mm_movemask_epi8(calm)) & 0xFFFFu;
}

void UpdateRow(const uint8_t* gray, uint8_t* background, uint8_t* spread,
               uint64_t* changed, int width, SpreadLimits limits) {
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      const int at = x + 16 * part;
      bits |=
          uint64_t{Update16(gray + at, background + at, spread + at, limits)}
          << (16 * part);
    }
    changed[x / 64] = bits;
  }
  ScalarKernels().updateRow(gray + x, background + x, spread + x,
                            changed + x / 64, width - x, limits);
}

}  // namespace

const RowKernels& Sse2Kernels() {
  // Counting works on 64-pixel words already; the scalar code is as fast as
  // SSE2 would be without a byte shuffle for the bit counts.
  static const RowKernels kernels{"sse2", GrayRow, ScaleRow, UpdateRow,
                                  ScalarKernels().countRow};
  return kernels;
}

}  // namespace oculix::motiscope
