// The model step with AVX-512 (F, BW and VBMI), 64 pixels at a time: byte
// permutes pick each channel out of the RGB bytes in two steps, and the
// change test lands in a mask register that is the row's mask word as it
// is; and the count of kept changes, eight mask words at a time. Compiled
// with those extensions and used only when the processor has them (see
// kernel_select_x86.cpp); like the AVX2 file, it uses no inline library
// code. The grey and scale steps are the AVX2 ones: they cost little.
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

void UpdateRow(const uint8_t* rgb, uint8_t* background, uint8_t* state,
               const uint64_t* held, uint64_t* changed, int width,
               SpreadLimits limits, bool epoch) {
  const __m512i indexR = Load(kChannels.index[0]);
  const __m512i indexG = Load(kChannels.index[1]);
  const __m512i indexB = Load(kChannels.index[2]);
  const __mmask64 thirdR = kChannels.inThird[0];
  const __mmask64 thirdG = kChannels.inThird[1];
  const __mmask64 thirdB = kChannels.inThird[2];
  const __m512i one = _mm512_set1_epi8(1);
  const __m512i low = _mm512_set1_epi8(static_cast<char>(limits.low));
  const __m512i high = _mm512_set1_epi8(static_cast<char>(limits.high));
  const __m512i spreadMask = _mm512_set1_epi8(kSpreadMask);
  const __m512i full = _mm512_set1_epi8(static_cast<char>(kAgeAbsorbed));
  const __m512i ageStep = _mm512_set1_epi8(epoch ? kAgeStep : 0);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const uint8_t* p = rgb + 3 * x;
    const __m512i v0 = Load(p), v1 = Load(p + 64), v2 = Load(p + 128);
    const __m512i r = Channel(v0, v1, v2, indexR, thirdR);
    const __m512i g = Channel(v0, v1, v2, indexG, thirdG);
    const __m512i b = Channel(v0, v1, v2, indexB, thirdB);
    const __m512i gray = _mm512_avg_epu8(_mm512_avg_epu8(r, b), g);
    const __m512i level = Load(background + x);
    const __m512i st = Load(state + x);
    const __m512i s = _mm512_and_si512(st, spreadMask);
    const __m512i d = _mm512_or_si512(_mm512_subs_epu8(gray, level),
                                      _mm512_subs_epu8(level, gray));
    const __mmask64 moved = _mm512_cmpgt_epu8_mask(d, s);
    const __mmask64 teach = ~moved & ~held[x / 64];
    // A calm pixel's background and spread each move one level toward
    // their targets: clamped between the value minus one and plus one.
    const __m512i stepped =
        _mm512_max_epu8(_mm512_min_epu8(gray, _mm512_adds_epu8(level, one)),
                        _mm512_subs_epu8(level, one));
    __m512i target = _mm512_adds_epu8(d, d);
    target = _mm512_adds_epu8(target, target);
    target = _mm512_max_epu8(_mm512_min_epu8(target, high), low);
    const __m512i spread =
        _mm512_max_epu8(_mm512_min_epu8(target, _mm512_adds_epu8(s, one)),
                        _mm512_subs_epu8(s, one));
    // A changed pixel ages, and is absorbed once its age is full.
    const __m512i age =
        _mm512_add_epi8(_mm512_andnot_si512(spreadMask, st), ageStep);
    const __mmask64 absorbed = _mm512_mask_cmpeq_epi8_mask(moved, age, full);
    // A held calm pixel keeps its state.
    const __m512i kept = _mm512_mask_blend_epi8(teach, level, stepped);
    _mm512_storeu_si512(background + x,
                        _mm512_mask_mov_epi8(kept, absorbed, gray));
    __m512i next = _mm512_mask_blend_epi8(teach, st, spread);
    next = _mm512_mask_mov_epi8(next, moved, _mm512_or_si512(s, age));
    _mm512_storeu_si512(state + x, _mm512_mask_mov_epi8(next, absorbed, s));
    changed[x / 64] = moved;
  }
  ScalarKernels().updateRow(rgb + 3 * x, background + x, state + x,
                            held + x / 64, changed + x / 64, width - x, limits,
                            epoch);
}

void DetectRow(const uint8_t* rgb, const uint8_t* background,
               const uint8_t* state, uint64_t* changed, int width) {
  const __m512i indexR = Load(kChannels.index[0]);
  const __m512i indexG = Load(kChannels.index[1]);
  const __m512i indexB = Load(kChannels.index[2]);
  const __mmask64 thirdR = kChannels.inThird[0];
  const __mmask64 thirdG = kChannels.inThird[1];
  const __mmask64 thirdB = kChannels.inThird[2];
  const __m512i spreadMask = _mm512_set1_epi8(kSpreadMask);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const uint8_t* p = rgb + 3 * x;
    const __m512i v0 = Load(p), v1 = Load(p + 64), v2 = Load(p + 128);
    const __m512i r = Channel(v0, v1, v2, indexR, thirdR);
    const __m512i g = Channel(v0, v1, v2, indexG, thirdG);
    const __m512i b = Channel(v0, v1, v2, indexB, thirdB);
    const __m512i gray = _mm512_avg_epu8(_mm512_avg_epu8(r, b), g);
    const __m512i level = Load(background + x);
    const __m512i s = _mm512_and_si512(Load(state + x), spreadMask);
    const __m512i d = _mm512_or_si512(_mm512_subs_epu8(gray, level),
                                      _mm512_subs_epu8(level, gray));
    changed[x / 64] = _mm512_cmpgt_epu8_mask(d, s);
  }
  ScalarKernels().detectRow(rgb + 3 * x, background + x, state + x,
                            changed + x / 64, width - x);
}

// The scalar CountRow's column sums and 4-or-more rule on eight words at
// once, each boolean function of three inputs one ternary-logic operation.
constexpr int kXor3 = 0x96, kMajority = 0xE8, kOr3 = 0xFE, kAOrBAndC = 0xF8;

struct ColumnSum {
  __m512i ones;
  __m512i twos;
};

[[gnu::always_inline]] inline ColumnSum SumColumns(const uint64_t* above,
                                                   const uint64_t* row,
                                                   const uint64_t* below) {
  const __m512i a = Load(above), r = Load(row), b = Load(below);
  return {_mm512_ternarylogic_epi64(a, r, b, kXor3),
          _mm512_ternarylogic_epi64(a, r, b, kMajority)};
}

[[gnu::always_inline]] inline __m512i ShiftInFromBelow(__m512i word,
                                                       __m512i lower) {
  return _mm512_or_si512(_mm512_slli_epi64(word, 1),
                         _mm512_srli_epi64(lower, 63));
}

[[gnu::always_inline]] inline __m512i ShiftInFromAbove(__m512i word,
                                                       __m512i higher) {
  return _mm512_or_si512(_mm512_srli_epi64(word, 1),
                         _mm512_slli_epi64(higher, 63));
}

// Set bits of each byte.
[[gnu::always_inline]] inline __m512i ByteCounts(__m512i bits) {
  const __m512i nibbles = _mm512_set1_epi8(0x0F);
  const __m512i table = _mm512_broadcast_i32x4(
      _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4));
  const __m512i low =
      _mm512_shuffle_epi8(table, _mm512_and_si512(bits, nibbles));
  const __m512i high = _mm512_shuffle_epi8(
      table, _mm512_and_si512(_mm512_srli_epi64(bits, 4), nibbles));
  return _mm512_add_epi8(low, high);
}

[[gnu::always_inline]] inline void AddTo(uint64_t* at, __m512i value) {
  _mm512_storeu_si512(at, _mm512_add_epi8(Load(at), value));
}

uint32_t CountRow(const uint64_t* above, const uint64_t* row,
                  const uint64_t* below, uint64_t* crowded, int width,
                  const BlockGather& gather) {
  const int words = MaskWords(width);
  __m512i total = _mm512_setzero_si512();
  // The last group may reach into the zero padding, which counts nothing.
  for (int k = 0; k < words; k += 8) {
    const ColumnSum previous =
        SumColumns(above + k - 1, row + k - 1, below + k - 1);
    const ColumnSum current = SumColumns(above + k, row + k, below + k);
    const ColumnSum next =
        SumColumns(above + k + 1, row + k + 1, below + k + 1);
    const __m512i leftOnes = ShiftInFromBelow(current.ones, previous.ones);
    const __m512i leftTwos = ShiftInFromBelow(current.twos, previous.twos);
    const __m512i rightOnes = ShiftInFromAbove(current.ones, next.ones);
    const __m512i rightTwos = ShiftInFromAbove(current.twos, next.twos);
    // The ones carry when at least two are set; the sum reaches 4 when at
    // least two of the three twos and the carry are set.
    const __m512i carry =
        _mm512_ternarylogic_epi64(leftOnes, current.ones, rightOnes, kMajority);
    const __m512i twoOfThree =
        _mm512_ternarylogic_epi64(leftTwos, current.twos, rightTwos, kMajority);
    const __m512i anyOfThree =
        _mm512_ternarylogic_epi64(leftTwos, current.twos, rightTwos, kOr3);
    const __m512i four =
        _mm512_ternarylogic_epi64(twoOfThree, carry, anyOfThree, kAOrBAndC);
    _mm512_storeu_si512(crowded + k, four);
    const __m512i seen =
        _mm512_and_si512(Load(row + k), Load(gather.watched + k));
    const __m512i last = Load(gather.lastCounted + k);
    // Most of a view is calm: nothing to add.
    const __m512i any = _mm512_or_si512(seen, last);
    if (_mm512_test_epi64_mask(any, any) == 0) continue;
    const __m512i counted = _mm512_and_si512(seen, four);
    const __m512i countedBytes = ByteCounts(counted);
    AddTo(gather.changed + k, ByteCounts(seen));
    AddTo(gather.counted + k, countedBytes);
    AddTo(gather.turned + k, ByteCounts(_mm512_xor_si512(counted, last)));
    _mm512_storeu_si512(gather.lastCounted + k, counted);
    total = _mm512_add_epi64(
        total, _mm512_sad_epu8(countedBytes, _mm512_setzero_si512()));
  }
  return static_cast<uint32_t>(_mm512_reduce_add_epi64(total));
}

}  // namespace

const RowKernels& Avx512Kernels() {
  static const RowKernels kernels{"avx512",
                                  Avx2Kernels().grayRow,
                                  Avx2Kernels().scaleRow,
                                  UpdateRow,
                                  DetectRow,
                                  CountRow};
  return kernels;
}

}  // namespace oculix::motiscope
