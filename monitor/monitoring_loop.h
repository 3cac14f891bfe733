// The monitoring loop: capture, judge, answer movement, publish, and obey
// the control files, cycle after cycle until the close file is seen.
#pragma once

#include <cstdint>

namespace oculix {

inline constexpr uint32_t kAlarmHoldOffMs = 120000;

void RunMonitoringLoop();
void RespondToAlarm();

}  // namespace oculix
