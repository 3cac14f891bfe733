// The one place that picks a table of row steps for this processor. The
// build compiles one implementation per processor family.
#pragma once

#include <vector>

#include "motiscope/row_kernels.h"

namespace oculix::motiscope {

// Every table this processor can run, the scalar reference first and the
// fastest last. The tables live for the whole process.
std::vector<const RowKernels*> AvailableKernels();

// The fastest table this processor can run; decided once, thread-safe.
const RowKernels& BestKernels();

}  // namespace oculix::motiscope
