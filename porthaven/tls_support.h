// Whether this build of the web server library can serve TLS here.
//
// Thread-safe.
#pragma once

#include <string>

namespace porthaven {

// Empty when TLS can be served; otherwise why not, in words for the user.
std::string TlsUnavailableReason();

}  // namespace porthaven
