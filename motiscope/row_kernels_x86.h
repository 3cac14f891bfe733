// The x86-64 tables of row steps. SSE2 is part of every x86-64 processor;
// AVX2 may only be used after the processor was asked (kernel_select_x86.cpp).
#pragma once

#include "motiscope/row_kernels.h"

namespace oculix::motiscope {

const RowKernels& Sse2Kernels();
const RowKernels& Avx2Kernels();

}  // namespace oculix::motiscope
