// LoopFixture: a core test that runs the monitoring loop for a number of
// cycles on the virtual clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/core_fixture.h"

namespace oculix::testing {

// The platform events of the cues the loop plays.
inline constexpr const char* kAlarmSound = "sound Sounds/alarm.wav 0x20008";
inline constexpr const char* kBlip = "sound Sounds/blip.wav 0x20001";

class LoopFixture : public CoreFixture {
 protected:
  // Runs the loop for `cycles` cycles (a cycle is one 50 ms pause), then
  // drops the close file so that the loop ends in that cycle. What it
  // printed is kept in `console` (standard output) and `errors` (standard
  // error).
  void RunCycles(int cycles);

  // Ticks at which `event` happened in the last RunCycles.
  std::vector<uint32_t> TicksOf(const std::string& event) const;

  // Called at each cycle's pause with the cycle's number, from 1.
  std::function<void(int cycle)> onCycle;
  // Virtual time a cycle takes beyond its 50 ms pause (a slow camera), so
  // that two minutes pass in a few cycles.
  uint32_t extraMsPerCycle = 0;
  std::string console;
  std::string errors;
};

}  // namespace oculix::testing
