// Tries the listening address before the web server library does, to tell
// the user exactly why it cannot be used (busy, not ours, needs privileges);
// the library itself only reports that setting up its ports failed.
//
// Thread-safe.
#pragma once

#include <string>

#include "porthaven/listen_address.h"

namespace porthaven {

enum class ProbeOutcome { kFree, kInUse, kNotPermitted, kNotLocal, kOther };

struct ProbeResult {
  ProbeOutcome outcome = ProbeOutcome::kFree;
  std::string systemMessage;  // the system's own text, when not free
};

// Binds a socket to `where` the way the server will (address reuse on, so a
// port in TIME_WAIT counts as free), then closes it again.
ProbeResult ProbeListen(const ListenAddress& where);

}  // namespace porthaven
