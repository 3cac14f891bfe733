// x86-64: SSE2 always, AVX2 when the processor (and the operating system,
// which must save the wide registers) supports it.
#include "motiscope/kernel_select.h"
#include "motiscope/row_kernels_x86.h"

namespace oculix::motiscope {

std::vector<const RowKernels*> AvailableKernels() {
  std::vector<const RowKernels*> tables{&ScalarKernels(), &Sse2Kernels()};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) tables.push_back(&Avx2Kernels());
  return tables;
}

const RowKernels& BestKernels() {
  static const RowKernels* const best = AvailableKernels().back();
  return *best;
}

}  // namespace oculix::motiscope
