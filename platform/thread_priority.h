// Worker threads that must never take the processor from the monitor: the
// encoders of the alarm record's clips and of its short memory.
//
// Safe on any thread; acts on the calling thread only.
#pragma once

namespace oculix {

// Lowers the calling thread to the system's lowest ordinary priority, so
// that a busy machine slows the thread down rather than the monitor.
// Best effort: a system that refuses leaves the thread as it was.
void LowerThreadPriority();

}  // namespace oculix
