// The memory floor of the benchmark: the least any analysis of a frame must
// spend, reading every byte once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oculix::motiscope::bench {

// Reads `size` bytes once, with the widest loads this processor has, and
// returns a value that depends on every byte (so nothing is skipped).
uint64_t ReadOnlyPass(const uint8_t* bytes, size_t size);

}  // namespace oculix::motiscope::bench
