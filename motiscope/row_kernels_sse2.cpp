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

// One round of the deinterleave below: the first three registers' bytes
// interleaved with the last three's.
struct Bytes96 {
  __m128i a, b, c, d, e, f;
};

[[gnu::always_inline]] inline Bytes96 Interleave(const Bytes96& v) {
  return {_mm_unpacklo_epi8(v.a, v.d), _mm_unpackhi_epi8(v.a, v.d),
          _mm_unpacklo_epi8(v.b, v.e), _mm_unpackhi_epi8(v.b, v.e),
          _mm_unpacklo_epi8(v.c, v.f), _mm_unpackhi_epi8(v.c, v.f)};
}

// Grey levels of the 32 pixels at `rgb`, as two registers of 16.
[[gnu::always_inline]] inline void Gray32(const uint8_t* rgb, __m128i& low,
                                          __m128i& high) {
  // 96 bytes, 32 pixels. Interleaving the first half of the bytes with the
  // second half moves byte i to 2i mod 95; five rounds move it to 32i mod
  // 95, so byte 3p + c (channel c of pixel p) lands at 32c + p: the
  // channels come out as planes, red, green, blue, 32 bytes each.
  Bytes96 v{Load(rgb),      Load(rgb + 16), Load(rgb + 32),
            Load(rgb + 48), Load(rgb + 64), Load(rgb + 80)};
  v = Interleave(Interleave(Interleave(Interleave(Interleave(v)))));
  low = _mm_avg_epu8(_mm_avg_epu8(v.a, v.e), v.c);
  high = _mm_avg_epu8(_mm_avg_epu8(v.b, v.f), v.d);
}

void GrayRow(const uint8_t* rgb, uint8_t* gray, int width) {
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m128i low, high;
    Gray32(rgb + 3 * x, low, high);
    Store(gray + x, low);
    Store(gray + x + 16, high);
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

// Bytes of `ifSet` where `mask` is all ones, of `ifClear` where it is 0.
[[gnu::always_inline]] inline __m128i Select(__m128i mask, __m128i ifSet,
                                             __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet),
                      _mm_andnot_si128(mask, ifClear));
}

// All ones in byte i when bit i of `bits` (16 bits) is set.
[[gnu::always_inline]] inline __m128i ExpandBits(uint32_t bits) {
  const __m128i weights =
      _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
  // The low byte of `bits` in bytes 0 to 7, the high byte in 8 to 15.
  __m128i spread = _mm_cvtsi32_si128(static_cast<int>(bits));
  spread = _mm_unpacklo_epi8(spread, spread);
  spread = _mm_unpacklo_epi16(spread, spread);
  spread = _mm_unpacklo_epi32(spread, spread);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, weights), weights);
}

// 16 pixels of UpdateRow, given their grey levels and held bits; returns
// their change bits.
[[gnu::always_inline]] inline uint32_t Update16(__m128i g, uint8_t* background,
                                                uint8_t* state, uint32_t held,
                                                SpreadLimits limits,
                                                __m128i ageStep) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i spreadMask = _mm_set1_epi8(kSpreadMask);
  const __m128i b = Load(background);
  const __m128i st = Load(state);
  const __m128i s = _mm_and_si128(st, spreadMask);
  const __m128i d = _mm_or_si128(_mm_subs_epu8(g, b), _mm_subs_epu8(b, g));
  const __m128i calm = _mm_cmpeq_epi8(_mm_subs_epu8(d, s), zero);
  const __m128i teach = _mm_andnot_si128(ExpandBits(held), calm);
  // A calm pixel's background and spread each move one level toward their
  // targets: clamped between the value minus one and plus one.
  const __m128i stepped = _mm_max_epu8(_mm_min_epu8(g, _mm_adds_epu8(b, one)),
                                       _mm_subs_epu8(b, one));
  __m128i target = _mm_adds_epu8(d, d);
  target = _mm_adds_epu8(target, target);
  target = _mm_max_epu8(
      _mm_min_epu8(target, _mm_set1_epi8(static_cast<char>(limits.high))),
      _mm_set1_epi8(static_cast<char>(limits.low)));
  const __m128i spread = _mm_max_epu8(
      _mm_min_epu8(target, _mm_adds_epu8(s, one)), _mm_subs_epu8(s, one));
  // A changed pixel ages, and is absorbed once its age is full.
  const __m128i age = _mm_add_epi8(_mm_andnot_si128(spreadMask, st), ageStep);
  const __m128i absorbed = _mm_andnot_si128(
      calm,
      _mm_cmpeq_epi8(age, _mm_set1_epi8(static_cast<char>(kAgeAbsorbed))));
  // A held calm pixel keeps its state.
  Store(background, Select(teach, stepped, Select(absorbed, g, b)));
  Store(state,
        Select(teach, spread,
               Select(calm, st,
                      _mm_or_si128(s, _mm_andnot_si128(absorbed, age)))));
  return ~static_cast<uint32_t>(_mm_movemask_epi8(calm)) & 0xFFFFu;
}

void UpdateRow(const uint8_t* rgb, uint8_t* background, uint8_t* state,
               const uint64_t* held, uint64_t* changed, int width,
               SpreadLimits limits, bool epoch) {
  const __m128i ageStep = _mm_set1_epi8(epoch ? kAgeStep : 0);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    __m128i g[4];
    Gray32(rgb + 3 * x, g[0], g[1]);
    Gray32(rgb + 3 * x + 96, g[2], g[3]);
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      const int at = x + 16 * part;
      const uint32_t heldBits =
          static_cast<uint32_t>(held[x / 64] >> (16 * part)) & 0xFFFFu;
      bits |= uint64_t{Update16(g[part], background + at, state + at, heldBits,
                                limits, ageStep)}
              << (16 * part);
    }
    changed[x / 64] = bits;
  }
  ScalarKernels().updateRow(rgb + 3 * x, background + x, state + x,
                            held + x / 64, changed + x / 64, width - x, limits,
                            epoch);
}

// 16 pixels of DetectRow, given their grey levels; returns their change
// bits.
[[gnu::always_inline]] inline uint32_t Detect16(__m128i g,
                                                const uint8_t* background,
                                                const uint8_t* state) {
  const __m128i b = Load(background);
  const __m128i s = _mm_and_si128(Load(state), _mm_set1_epi8(kSpreadMask));
  const __m128i d = _mm_or_si128(_mm_subs_epu8(g, b), _mm_subs_epu8(b, g));
  const __m128i calm = _mm_cmpeq_epi8(_mm_subs_epu8(d, s), _mm_setzero_si128());
  return ~static_cast<uint32_t>(_mm_movemask_epi8(calm)) & 0xFFFFu;
}

void DetectRow(const uint8_t* rgb, const uint8_t* background,
               const uint8_t* state, uint64_t* changed, int width) {
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    __m128i g[4];
    Gray32(rgb + 3 * x, g[0], g[1]);
    Gray32(rgb + 3 * x + 96, g[2], g[3]);
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
      const int at = x + 16 * part;
      bits |= uint64_t{Detect16(g[part], background + at, state + at)}
              << (16 * part);
    }
    changed[x / 64] = bits;
  }
  ScalarKernels().detectRow(rgb + 3 * x, background + x, state + x,
                            changed + x / 64, width - x);
}

}  // namespace

const RowKernels& Sse2Kernels() {
  // Counting works on 64-pixel words already; the scalar code is as fast as
  // SSE2 would be without a byte shuffle for the bit counts.
  static const RowKernels kernels{"sse2",    GrayRow,
                                  ScaleRow,  UpdateRow,
                                  DetectRow, ScalarKernels().countRow};
  return kernels;
}

}  // namespace oculix::motiscope
