// The row steps with AVX2, 32 pixels at a time. Compiled with -mavx2 and
// used only when the processor has it (see kernel_select_x86.cpp). This file
// uses no inline library code (std::min and the like): such code built for
// AVX2 could be shared by the linker with callers on older processors.
#include <immintrin.h>

#include "motiscope/row_kernels_x86.h"

namespace oculix::motiscope {
namespace {

// For channel c, byte p of a 16-byte lane: which of the three lane-loads
// holds that channel's byte there, and where pixel i's byte sits. A pixel's
// channel c is byte 3i + c of 48, that is load (3i + c) / 16, position
// (3i + c) % 16; since 16 = 1 (mod 3), position p of load k holds channel
// (k + p) % 3.
constexpr uint8_t FromLoad(int k, int c, int p) {
  return ((k + p) % 3 == c) ? 0xFF : 0x00;
}

__m256i BroadcastLane(const uint8_t (&bytes)[16]) {
  const __m128i lane = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  return _mm256_broadcastsi128_si256(lane);
}

struct GrayTables {
  uint8_t fromFirst[3][16];
  uint8_t fromSecond[3][16];
  uint8_t order[3][16];
};

constexpr GrayTables MakeGrayTables() {
  GrayTables t{};
  for (int c = 0; c < 3; ++c) {
    for (int p = 0; p < 16; ++p) {
      t.fromFirst[c][p] = FromLoad(0, c, p);
      t.fromSecond[c][p] = FromLoad(1, c, p);
    }
    for (int i = 0; i < 16; ++i) {
      t.order[c][i] = static_cast<uint8_t>((3 * i + c) % 16);
    }
  }
  return t;
}

constexpr GrayTables kGray = MakeGrayTables();

__m256i Load(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

void Store(uint8_t* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), value);
}

__m256i LoadLanes(const uint8_t* low, const uint8_t* high) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(low));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(high));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// One channel of 16 pixels per lane: pick each byte from the load that holds
// that channel there, then put the bytes in pixel order.
__m256i Channel(__m256i v0, __m256i v1, __m256i v2, __m256i fromFirst,
                __m256i fromSecond, __m256i order) {
  const __m256i mixed =
      _mm256_blendv_epi8(_mm256_blendv_epi8(v2, v1, fromSecond), v0, fromFirst);
  return _mm256_shuffle_epi8(mixed, order);
}

// Grey levels of the 32 pixels at `rgb`.
class Gray32 {
 public:
  Gray32()
      : firstR_(BroadcastLane(kGray.fromFirst[0])),
        firstG_(BroadcastLane(kGray.fromFirst[1])),
        firstB_(BroadcastLane(kGray.fromFirst[2])),
        secondR_(BroadcastLane(kGray.fromSecond[0])),
        secondG_(BroadcastLane(kGray.fromSecond[1])),
        secondB_(BroadcastLane(kGray.fromSecond[2])),
        orderR_(BroadcastLane(kGray.order[0])),
        orderG_(BroadcastLane(kGray.order[1])),
        orderB_(BroadcastLane(kGray.order[2])) {}

  [[gnu::always_inline]] __m256i operator()(const uint8_t* rgb) const {
    // Lane 0 holds pixels 0..15, lane 1 pixels 16..31.
    const __m256i v0 = LoadLanes(rgb, rgb + 48);
    const __m256i v1 = LoadLanes(rgb + 16, rgb + 64);
    const __m256i v2 = LoadLanes(rgb + 32, rgb + 80);
    const __m256i r = Channel(v0, v1, v2, firstR_, secondR_, orderR_);
    const __m256i g = Channel(v0, v1, v2, firstG_, secondG_, orderG_);
    const __m256i b = Channel(v0, v1, v2, firstB_, secondB_, orderB_);
    return _mm256_avg_epu8(_mm256_avg_epu8(r, b), g);
  }

 private:
  __m256i firstR_, firstG_, firstB_, secondR_, secondG_, secondB_;
  __m256i orderR_, orderG_, orderB_;
};

void GrayRow(const uint8_t* rgb, uint8_t* gray, int width) {
  const Gray32 toGray;
  int x = 0;
  for (; x + 32 <= width; x += 32) Store(gray + x, toGray(rgb + 3 * x));
  ScalarKernels().grayRow(rgb + 3 * x, gray + x, width - x);
}

void ScaleRow(uint8_t* background, int width, uint32_t gainQ8) {
  const __m256i gain = _mm256_set1_epi16(static_cast<short>(gainQ8));
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    __m256i* at = reinterpret_cast<__m256i*>(background + x);
    const __m256i b = _mm256_loadu_si256(at);
    // b * 256 + 128 per 16-bit lane, then the high half of the product.
    const __m256i low = _mm256_or_si256(_mm256_unpacklo_epi8(zero, b), half);
    const __m256i high = _mm256_or_si256(_mm256_unpackhi_epi8(zero, b), half);
    _mm256_storeu_si256(at,
                        _mm256_packus_epi16(_mm256_mulhi_epu16(low, gain),
                                            _mm256_mulhi_epu16(high, gain)));
  }
  ScalarKernels().scaleRow(background + x, width - x, gainQ8);
}

// All ones in byte i when bit i of `bits` is set.
[[gnu::always_inline]] inline __m256i ExpandBits(uint32_t bits) {
  // Byte i takes byte i / 8 of `bits`, then tests its bit i % 8.
  const __m256i pick =
      _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2,
                       2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i weights = _mm256_set1_epi64x(0x8040201008040201);
  const __m256i spread =
      _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), pick);
  return _mm256_cmpeq_epi8(_mm256_and_si256(spread, weights), weights);
}

// 32 pixels of UpdateRow, given their grey levels and held bits; returns
// their change bits.
[[gnu::always_inline]] inline uint32_t Update32(__m256i g, uint8_t* background,
                                                uint8_t* state, uint32_t held,
                                                SpreadLimits limits,
                                                __m256i ageStep) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i spreadMask = _mm256_set1_epi8(kSpreadMask);
  const __m256i b = Load(background);
  const __m256i st = Load(state);
  const __m256i s = _mm256_and_si256(st, spreadMask);
  const __m256i d =
      _mm256_or_si256(_mm256_subs_epu8(g, b), _mm256_subs_epu8(b, g));
  const __m256i calm = _mm256_cmpeq_epi8(_mm256_subs_epu8(d, s), zero);
  const __m256i teach = _mm256_andnot_si256(ExpandBits(held), calm);
  // A calm pixel's background and spread each move one level toward their
  // targets: clamped between the value minus one and plus one.
  const __m256i stepped = _mm256_max_epu8(
      _mm256_min_epu8(g, _mm256_adds_epu8(b, one)), _mm256_subs_epu8(b, one));
  __m256i target = _mm256_adds_epu8(d, d);
  target = _mm256_adds_epu8(target, target);
  target = _mm256_max_epu8(
      _mm256_min_epu8(target, _mm256_set1_epi8(static_cast<char>(limits.high))),
      _mm256_set1_epi8(static_cast<char>(limits.low)));
  const __m256i spread =
      _mm256_max_epu8(_mm256_min_epu8(target, _mm256_adds_epu8(s, one)),
                      _mm256_subs_epu8(s, one));
  // A changed pixel ages, and is absorbed once its age is full.
  const __m256i age =
      _mm256_add_epi8(_mm256_andnot_si256(spreadMask, st), ageStep);
  const __m256i absorbed = _mm256_andnot_si256(
      calm, _mm256_cmpeq_epi8(
                age, _mm256_set1_epi8(static_cast<char>(kAgeAbsorbed))));
  // A held calm pixel keeps its state.
  Store(background,
        _mm256_blendv_epi8(_mm256_blendv_epi8(b, g, absorbed), stepped, teach));
  const __m256i kept = _mm256_blendv_epi8(
      _mm256_or_si256(s, _mm256_andnot_si256(absorbed, age)), st, calm);
  Store(state, _mm256_blendv_epi8(kept, spread, teach));
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(calm));
}

void UpdateRow(const uint8_t* rgb, uint8_t* background, uint8_t* state,
               const uint64_t* held, uint64_t* changed, int width,
               SpreadLimits limits, bool epoch) {
  const Gray32 toGray;
  const __m256i ageStep = _mm256_set1_epi8(epoch ? kAgeStep : 0);
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    const uint64_t heldWord = held[x / 64];
    const uint64_t low =
        Update32(toGray(rgb + 3 * x), background + x, state + x,
                 static_cast<uint32_t>(heldWord), limits, ageStep);
    const uint64_t high =
        Update32(toGray(rgb + 3 * x + 96), background + x + 32, state + x + 32,
                 static_cast<uint32_t>(heldWord >> 32), limits, ageStep);
    changed[x / 64] = low | (high << 32);
  }
  ScalarKernels().updateRow(rgb + 3 * x, background + x, state + x,
                            held + x / 64, changed + x / 64, width - x, limits,
                            epoch);
}

void DetectRow(const uint8_t* rgb, const uint8_t* background,
               const uint8_t* state, uint64_t* changed, int width) {
  const Gray32 toGray;
  const __m256i spreadMask = _mm256_set1_epi8(kSpreadMask);
  const __m256i zero = _mm256_setzero_si256();
  // Bits of the 32 pixels at `at` whose difference exceeds their spread.
  const auto detect32 = [&](int at) {
    const __m256i g = toGray(rgb + 3 * at);
    const __m256i b = Load(background + at);
    const __m256i s = _mm256_and_si256(Load(state + at), spreadMask);
    const __m256i d =
        _mm256_or_si256(_mm256_subs_epu8(g, b), _mm256_subs_epu8(b, g));
    const __m256i calm = _mm256_cmpeq_epi8(_mm256_subs_epu8(d, s), zero);
    return uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(calm))};
  };
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    changed[x / 64] = detect32(x) | (detect32(x + 32) << 32);
  }
  ScalarKernels().detectRow(rgb + 3 * x, background + x, state + x,
                            changed + x / 64, width - x);
}

__m256i LoadWords(const uint64_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// The column sums and the 4-or-more rule of the scalar CountRow, on four
// words at once.
struct ColumnSum {
  __m256i ones;
  __m256i twos;
};

ColumnSum SumColumns(const uint64_t* above, const uint64_t* row,
                     const uint64_t* below) {
  const __m256i a = LoadWords(above);
  const __m256i r = LoadWords(row);
  const __m256i b = LoadWords(below);
  const __m256i ar = _mm256_xor_si256(a, r);
  return {_mm256_xor_si256(ar, b),
          _mm256_or_si256(_mm256_and_si256(a, r), _mm256_and_si256(ar, b))};
}

__m256i ShiftInFromBelow(__m256i word, __m256i lower) {
  return _mm256_or_si256(_mm256_slli_epi64(word, 1),
                         _mm256_srli_epi64(lower, 63));
}

__m256i ShiftInFromAbove(__m256i word, __m256i higher) {
  return _mm256_or_si256(_mm256_srli_epi64(word, 1),
                         _mm256_slli_epi64(higher, 63));
}

// Set bits of each byte.
__m256i ByteCounts(__m256i bits) {
  const __m256i nibbles = _mm256_set1_epi8(0x0F);
  const __m256i table =
      _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4, 0, 1, 1,
                       2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
  const __m256i low =
      _mm256_shuffle_epi8(table, _mm256_and_si256(bits, nibbles));
  const __m256i high = _mm256_shuffle_epi8(
      table, _mm256_and_si256(_mm256_srli_epi16(bits, 4), nibbles));
  return _mm256_add_epi8(low, high);
}

void AddTo(uint64_t* at, __m256i value) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                      _mm256_add_epi8(LoadWords(at), value));
}

uint32_t CountRow(const uint64_t* above, const uint64_t* row,
                  const uint64_t* below, uint64_t* crowded, int width,
                  const BlockGather& gather) {
  const int words = MaskWords(width);
  __m256i total = _mm256_setzero_si256();
  // The last group may reach into the zero padding, which counts nothing.
  for (int k = 0; k < words; k += 4) {
    const ColumnSum previous =
        SumColumns(above + k - 1, row + k - 1, below + k - 1);
    const ColumnSum current = SumColumns(above + k, row + k, below + k);
    const ColumnSum next =
        SumColumns(above + k + 1, row + k + 1, below + k + 1);
    const __m256i leftOnes = ShiftInFromBelow(current.ones, previous.ones);
    const __m256i leftTwos = ShiftInFromBelow(current.twos, previous.twos);
    const __m256i rightOnes = ShiftInFromAbove(current.ones, next.ones);
    const __m256i rightTwos = ShiftInFromAbove(current.twos, next.twos);
    const __m256i carry = _mm256_or_si256(
        _mm256_and_si256(leftOnes, current.ones),
        _mm256_and_si256(rightOnes, _mm256_or_si256(leftOnes, current.ones)));
    const __m256i p = leftTwos, q = current.twos, t = rightTwos;
    const __m256i four = _mm256_or_si256(
        _mm256_or_si256(_mm256_and_si256(p, q), _mm256_and_si256(t, carry)),
        _mm256_and_si256(_mm256_or_si256(p, q), _mm256_or_si256(t, carry)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(crowded + k), four);
    const __m256i seen =
        _mm256_and_si256(LoadWords(row + k), LoadWords(gather.watched + k));
    const __m256i last = LoadWords(gather.lastCounted + k);
    // Most of a view is calm: nothing to add.
    const __m256i any = _mm256_or_si256(seen, last);
    if (_mm256_testz_si256(any, any)) continue;
    const __m256i counted = _mm256_and_si256(seen, four);
    const __m256i countedBytes = ByteCounts(counted);
    AddTo(gather.changed + k, ByteCounts(seen));
    AddTo(gather.counted + k, countedBytes);
    AddTo(gather.turned + k, ByteCounts(_mm256_xor_si256(counted, last)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(gather.lastCounted + k),
                        counted);
    total = _mm256_add_epi64(
        total, _mm256_sad_epu8(countedBytes, _mm256_setzero_si256()));
  }
  const __m128i folded = _mm_add_epi64(_mm256_castsi256_si128(total),
                                       _mm256_extracti128_si256(total, 1));
  const uint64_t vectorCount =
      static_cast<uint64_t>(_mm_cvtsi128_si64(folded)) +
      static_cast<uint64_t>(_mm_extract_epi64(folded, 1));
  return static_cast<uint32_t>(vectorCount);
}

}  // namespace

const RowKernels& Avx2Kernels() {
  static const RowKernels kernels{"avx2",    GrayRow,   ScaleRow,
                                  UpdateRow, DetectRow, CountRow};
  return kernels;
}

}  // namespace oculix::motiscope
