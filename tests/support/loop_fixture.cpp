/*
 * Drives the monitoring loop from within its own pauses: the hook on the fake platform moves the
 * clock, counts the cycles and writes the file that ends the loop.
 */
#include "tests/support/loop_fixture.h"

#include "tests/support/test_folder.h"

namespace oculix::testing {

void LoopFixture::RunCycles(int cycles) {
  StartCore();
  platform.onPause = [this, cycles, seen = 0](FakePlatform&,
                                              uint32_t ms) mutable {
    if (ms != 50) return;
    platform.clock += extraMsPerCycle;
    ++seen;
    // Runs after the clock has moved and before the close file is written, so the last cycle is
    // seen too.
    if (onCycle) onCycle(seen);
    if (seen == cycles) folder.Write("closeoculixfile", "");
  };
  // Cleared after StartCore, so TicksOf tells of the loop alone. The two lists share their indices
  // and must be cleared together.
  platform.events.clear();
  platform.eventTicks.clear();
  ConsoleCapture out;
  ConsoleCapture err(2);
  monitor.RunMonitoringLoop();
  errors = err.Finish();
  console = out.Finish();
}

std::vector<uint32_t> LoopFixture::TicksOf(const std::string& event) const {
  std::vector<uint32_t> ticks;
  for (size_t i = 0; i < platform.events.size(); ++i) {
    if (platform.events[i] == event) ticks.push_back(platform.eventTicks[i]);
  }
  return ticks;
}

}  // namespace oculix::testing
