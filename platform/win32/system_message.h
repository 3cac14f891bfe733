// The system's words for a Windows or Winsock error code. Shared by oculix's
// platform layer and by Porthaven.
#pragma once

#include <string>

namespace oculix {

// The text of `error` (a GetLastError or WSAGetLastError value), on one
// line, without the trailing line end and full stop; "system error N" when
// the system has none.
std::string SystemMessage(unsigned long error);

}  // namespace oculix
