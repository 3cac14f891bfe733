// Processors without a vector table of ours (ARM, for one): the scalar
// reference, which the compiler vectorises where it can.
#include "motiscope/kernel_select.h"

namespace oculix::motiscope {

std::vector<const RowKernels*> AvailableKernels() { return {&ScalarKernels()}; }

const RowKernels& BestKernels() { return ScalarKernels(); }

}  // namespace oculix::motiscope
