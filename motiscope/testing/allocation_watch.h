// The largest allocation made through operator new on the calling thread
// between Start and Stop, for tests of memory bounds. Defined with the
// test program's own operator new (motion_model_alloc_test.cpp), so only
// the motiscope tests have it.
#pragma once

#include <cstddef>

namespace oculix::motiscope::testing {

void StartAllocationWatch();
// The largest single allocation since Start, in bytes.
size_t StopAllocationWatch();

}  // namespace oculix::motiscope::testing
