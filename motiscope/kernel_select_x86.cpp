// x86-64: SSE2 always, AVX2 and AVX-512 when the processor (and the
// operating system, which must save the wide registers) supports them.
#include "motiscope/kernel_select.h"
#include "motiscope/row_kernels_x86.h"

namespace oculix::motiscope {

std::vector<const RowKernels*> AvailableKernels() {
  std::vector<const RowKernels*> tables{&ScalarKernels(), &Sse2Kernels()};
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return tables;
  tables.push_back(&Avx2Kernels());
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi")) {
    tables.push_back(&Avx512Kernels());
  }
  return tables;
}

const RowKernels& BestKernels() {
  static const RowKernels* const best = AvailableKernels().back();
  return *best;
}

}  // namespace oculix::motiscope
