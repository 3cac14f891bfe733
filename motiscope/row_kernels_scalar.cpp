// Portable reference of the row steps; the vector tables call it for the
// pixels left over at the end of a row.
#include <bit>

#include "motiscope/row_kernels.h"

namespace oculix::motiscope {
namespace {

inline uint8_t Average(uint32_t a, uint32_t b) {
  return static_cast<uint8_t>((a + b + 1) >> 1);
}

void GrayRow(const uint8_t* rgb, uint8_t* gray, int width) {
  for (int x = 0; x < width; ++x) {
    const uint8_t* pixel = rgb + 3 * x;
    gray[x] = Average(Average(pixel[0], pixel[2]), pixel[1]);
  }
}

void ScaleRow(uint8_t* background, int width, uint32_t gainQ8) {
  for (int x = 0; x < width; ++x) {
    const uint32_t scaled = ((background[x] * 256u + 128u) * gainQ8) >> 16;
    background[x] = static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
  }
}

void UpdateRow(const uint8_t* rgb, uint8_t* background, uint8_t* state,
               const uint64_t* held, uint64_t* changed, int width,
               SpreadLimits limits, bool epoch) {
  const int ageStep = epoch ? kAgeStep : 0;
  for (int word = 0; word < MaskWords(width); ++word) {
    uint64_t bits = 0;
    for (int x = 64 * word, bit = 0; x < width && bit < 64; ++x, ++bit) {
      const uint8_t* pixel = rgb + 3 * x;
      const int g = Average(Average(pixel[0], pixel[2]), pixel[1]);
      int b = background[x];
      int s = state[x] & kSpreadMask;
      const int d = g > b ? g - b : b - g;
      if (d > s) {
        const int age = (state[x] & ~kSpreadMask) + ageStep;
        if (age == kAgeAbsorbed) {
          background[x] = static_cast<uint8_t>(g);
          state[x] = static_cast<uint8_t>(s);
        } else {
          state[x] = static_cast<uint8_t>(s | age);
        }
        bits |= uint64_t{1} << bit;
        continue;
      }
      if ((held[word] >> bit) & 1) continue;
      b += (g > b) - (g < b);
      const int target = 4 * d < limits.low
                             ? limits.low
                             : (4 * d > limits.high ? limits.high : 4 * d);
      s += (target > s) - (target < s);
      background[x] = static_cast<uint8_t>(b);
      state[x] = static_cast<uint8_t>(s);
    }
    changed[word] = bits;
  }
}

void DetectRow(const uint8_t* rgb, const uint8_t* background,
               const uint8_t* state, uint64_t* changed, int width) {
  for (int word = 0; word < MaskWords(width); ++word) {
    uint64_t bits = 0;
    for (int x = 64 * word, bit = 0; x < width && bit < 64; ++x, ++bit) {
      const uint8_t* pixel = rgb + 3 * x;
      const int g = Average(Average(pixel[0], pixel[2]), pixel[1]);
      const int b = background[x];
      const int d = g > b ? g - b : b - g;
      bits |= uint64_t{d > (state[x] & kSpreadMask)} << bit;
    }
    changed[word] = bits;
  }
}

// For the 64 pixels of a word, the number of changed pixels in the column
// of three (above, row, below), as two bit planes: ones and twos.
struct ColumnSum {
  uint64_t ones;
  uint64_t twos;
};

inline ColumnSum SumColumns(uint64_t a, uint64_t r, uint64_t b) {
  const uint64_t ar = a ^ r;
  return {ar ^ b, (a & r) | (ar & b)};
}

// Which pixels have a 3x3 sum of 4 or more: the three column sums at x - 1,
// x and x + 1 added. The ones add to at most 3 and carry into the twos; the
// sum reaches 4 when at least two of the four twos-bits are set.
inline uint64_t FourOrMore(ColumnSum left, ColumnSum middle, ColumnSum right) {
  const uint64_t carry =
      (left.ones & middle.ones) | (right.ones & (left.ones | middle.ones));
  const uint64_t p = left.twos, q = middle.twos, t = right.twos;
  return (p & q) | (t & carry) | ((p | q) & (t | carry));
}

// Per byte of `bits`, its number of set bits.
inline uint64_t ByteCounts(uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  return (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
}

uint32_t CountRow(const uint64_t* above, const uint64_t* row,
                  const uint64_t* below, uint64_t* crowded, int width,
                  const BlockGather& gather) {
  uint32_t count = 0;
  ColumnSum previous = SumColumns(above[-1], row[-1], below[-1]);
  ColumnSum current = SumColumns(above[0], row[0], below[0]);
  for (int word = 0; word < MaskWords(width); ++word) {
    const ColumnSum next =
        SumColumns(above[word + 1], row[word + 1], below[word + 1]);
    // Bit x of `left` holds the column sum at x - 1, of `right` at x + 1.
    const ColumnSum left{(current.ones << 1) | (previous.ones >> 63),
                         (current.twos << 1) | (previous.twos >> 63)};
    const ColumnSum right{(current.ones >> 1) | (next.ones << 63),
                          (current.twos >> 1) | (next.twos << 63)};
    const uint64_t four = FourOrMore(left, current, right);
    crowded[word] = four;
    previous = current;
    current = next;
    const uint64_t seen = row[word] & gather.watched[word];
    const uint64_t last = gather.lastCounted[word];
    // Most of a view is calm: nothing to add.
    if ((seen | last) == 0) continue;
    const uint64_t counted = seen & four;
    gather.changed[word] += ByteCounts(seen);
    gather.counted[word] += ByteCounts(counted);
    gather.turned[word] += ByteCounts(counted ^ last);
    gather.lastCounted[word] = counted;
    count += static_cast<uint32_t>(std::popcount(counted));
  }
  return count;
}

}  // namespace

const RowKernels& ScalarKernels() {
  static const RowKernels kernels{"scalar",  GrayRow,   ScaleRow,
                                  UpdateRow, DetectRow, CountRow};
  return kernels;
}

}  // namespace oculix::motiscope
