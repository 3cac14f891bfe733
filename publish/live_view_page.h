// The live view: the page "live.html", which shows the stream live.mjpg
// that Porthaven serves, on a background that turns red during an alarm
// without a reload: a small script reads "state.json", which oculix writes
// at the alarm and at its clear. Plain HTML, a few lines of script; fits a
// phone.
//
// Both files are written whole beside their final names and moved over
// them; on failure the old file stays.
#pragma once

#include <string>

#include "platform/status.h"
#include "platform/system_calls.h"

namespace oculix {

// How often the page reads the alarm state.
inline constexpr int kLiveStatePollMs = 1000;

std::string LiveViewPageText();
// {"alarm":true,"armed":true}; disarmed (over MQTT), no alarm is raised.
std::string LiveStateText(bool alarm, bool armed);

// Every file step goes through `calls`.
Status WriteLiveViewPage(SystemCalls& calls);
Status WriteLiveState(SystemCalls& calls, bool alarm, bool armed);

}  // namespace oculix
