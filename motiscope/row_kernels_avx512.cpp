// The model step with AVX-512 (F, BW and VBMI), 64 pixels at a time: byte
// permutes pick each channel out of the RGB bytes in two steps, and the
// change test lands in a mask register that is the row's mask word as it
// is. Compiled with those extensions and used only when the processor has
// them (see kernel_select_x86.cpp); like the AVX2 file, it uses no inline
// library code. The other row steps are the AVX2 ones: they cost little.
#include <immintrin.h>

#include "motiscope/row_kernels_x86.h"

namespace oculix::motiscope {
namespace {

// Channel c of pixel i is byte 3i + c of the 192 bytes of 64 pixels: in
// the first two registers when below 128, else in the third.
struct ChannelTables {
  uint8_t index[3][64];
  uint64_t inThird[3];
};

constexpr ChannelTables MakeChannelTables() {
  ChannelTables t{};
  for (int c = 0; c < 3; ++c) {
    for (int i = 0; i < 64; ++i) {
      t.index[c][i] = static_cast<uint8_t>(3 * i + c);
      if (3 * i + c >= 128) t.inThird[c] |= uint64_t{1} << i;
    }
  }
  return t;
}

constexpr ChannelTables kChannels = MakeChannelTables();

__m512i Load(const void* at) { return _mm512_loadu_si512(at); }

// The permutes read the low 7 (two registers) or 6 (one register) bits of
// an index, so one index table serves both steps.
[[gnu::always_inline]] inline __m512i Channel(__m512i first, __m512i second,
                                              __m512i third, __m512i index,
                                              __mmask64 inThird) {
  const __m512i fromFirstTwo = _mm512_permutex2var_epi8(first, index, second);
  return _mm512_mask_permutexvar_epi8(fromFirstTwo, inThird, index, third);
}

void UpdateRow(const uint8_t* rgb, uint8_t* background, uint8_t* spread,
               uint64_t* changed, int width, SpreadLimits limits) {
  const __m512i indexR = Load(kChannels.index[0]);
  const __m512i indexG = Load(kChannels.index[1]);
  const __m512i indexB = Load(kChannels.index[2]);
  const __mmask64 thirdR = kChannels.inThird[0];
  const __mmask64 thirdG = kChannels.inThird[1];
  const __mmask64 thirdB = kChannels.inThird[2];
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i low = _mm512_set1_epi8(static_cast<char>(limits.low));
  const __m512i high = _mm512_set1_epi8(static_cast<char>(limits.high));
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const uint8_t* p = rgb + 3 * x;
    const __m512i v0 = Load(p), v1 = Load(p + 64), v2 = Load(p + 128);
    const __m512i r = Channel(v0, v1, v2, indexR, thirdR);
    const __m512i g = Channel(v0, v1, v2, indexG, thirdG);
    const __m512i b = Channel(v0, v1, v2, indexB, thirdB);
    const __m512i gray = _mm512_avg_epu8(_mm512_avg_epu8(r, b), g);
    __m512i level = Load(background + x);
    __m512i s = Load(spread + x);
    // Each of background and spread moves one level toward its target:
    // clamped between its value minus one and plus one.
    level = _mm512_max_epu8(_mm512_min_epu8(gray, _mm512_adds_epu8(level, one)),
                            _mm512_subs_epu8(level, one));
    const __m512i d = _mm512_or_si512(_mm512_subs_epu8(gray, level),
                                      _mm512_subs_epu8(level, gray));
    __m512i target = _mm512_adds_epu8(d, d);
    target = _mm512_adds_epu8(target, target);
    target = _mm512_max_epu8(_mm512_min_epu8(target, high), low);
    s = _mm512_max_epu8(_mm512_min_epu8(target, _mm512_adds_epu8(s, one)),
                        _mm512_subs_epu8(s, one));
    _mm512_storeu_si512(background + x, level);
    _mm512_storeu_si512(spread + x, s);
    changed[x / 64] = _mm512_cmpgt_epu8_mask(d, s);
  }
  ScalarKernels().updateRow(rgb + 3 * x, background + x, spread + x,
                            changed + x / 64, width - x, limits);
}

}  // namespace

const RowKernels& Avx512Kernels() {
  static const RowKernels kernels{"avx512", Avx2Kernels().grayRow,
                                  Avx2Kernels().scaleRow, UpdateRow,
                                  Avx2Kernels().countRow};
  return kernels;
}

}  // namespace oculix::motiscope
