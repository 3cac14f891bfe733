// The x86-64 tables of row steps. SSE2 is part of every x86-64 processor;
// AVX2 and AVX-512 may only be used after the processor was asked
// (kernel_select_x86.cpp).
#pragma once

#include "motiscope/row_kernels.h"

namespace oculix::motiscope {

const RowKernels& Sse2Kernels();
const RowKernels& Avx2Kernels();
// AVX-512 F, BW and VBMI; the AVX2 table's grey and scale steps.
const RowKernels& Avx512Kernels();

}  // namespace oculix::motiscope
