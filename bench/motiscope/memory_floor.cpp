/*
 * Folds a buffer by XOR into one 64-bit value, reading it front to back. ReadOnlyPass asks the
 * processor at run time which vector instructions it has and passes the buffer to one of three
 * readers, which differ mainly in block size: 256, 128 or 16 bytes. Each reader takes the whole
 * blocks first and then the remaining bytes one at a time.
 */
#include "memory_floor.h"

#include <cstring>

namespace oculix::motiscope::bench {
namespace {

#if defined(__x86_64__)
// Four independent accumulators of 32- or 64-byte words keep every load
// port busy.
__attribute__((target("avx512f"))) uint64_t ReadAvx512(const uint8_t* bytes,
                                                       size_t size) {
  typedef uint64_t Word __attribute__((vector_size(64), aligned(1)));
  Word a{}, b{}, c{}, d{};
  size_t i = 0;
  // A 640x480 RGB frame has 921600 bytes, exactly 3600 blocks, so nothing is left for the byte
  // loop; a buffer under 256 bytes goes there entirely.
  for (; i + 256 <= size; i += 256) {
    Word w[4];
    std::memcpy(w, bytes + i, sizeof w);
    a ^= w[0];
    b ^= w[1];
    c ^= w[2];
    d ^= w[3];
  }
  const Word all = a ^ b ^ c ^ d;
  uint64_t folded = 0;
  for (int k = 0; k < 8; ++k) folded ^= all[k];
  for (; i < size; ++i) folded ^= bytes[i];
  return folded;
}

__attribute__((target("avx2"))) uint64_t ReadAvx2(const uint8_t* bytes,
                                                  size_t size) {
  typedef uint64_t Word __attribute__((vector_size(32), aligned(1)));
  Word a{}, b{}, c{}, d{};
  size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    Word w[4];
    std::memcpy(w, bytes + i, sizeof w);
    a ^= w[0];
    b ^= w[1];
    c ^= w[2];
    d ^= w[3];
  }
  const Word all = a ^ b ^ c ^ d;
  uint64_t folded = all[0] ^ all[1] ^ all[2] ^ all[3];
  for (; i < size; ++i) folded ^= bytes[i];
  return folded;
}
#endif

uint64_t ReadPortable(const uint8_t* bytes, size_t size) {
  uint64_t a = 0, b = 0;
  size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint64_t w[2];
    std::memcpy(w, bytes + i, sizeof w);
    a ^= w[0];
    b ^= w[1];
  }
  uint64_t folded = a ^ b;
  for (; i < size; ++i) folded ^= bytes[i];
  return folded;
}

}  // namespace

uint64_t ReadOnlyPass(const uint8_t* bytes, size_t size) {
#if defined(__x86_64__)
  // The test has to come before the call, because a processor without these instructions would
  // fault on them. The widest set is asked for first, since processors with AVX-512 have AVX2 as
  // well.
  if (__builtin_cpu_supports("avx512f")) return ReadAvx512(bytes, size);
  if (__builtin_cpu_supports("avx2")) return ReadAvx2(bytes, size);
#endif
  return ReadPortable(bytes, size);
}

}  // namespace oculix::motiscope::bench
