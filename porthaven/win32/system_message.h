// The system's own text for a Windows or Winsock error code, without the
// line end the system adds.
#pragma once

#include <string>

namespace porthaven {

std::string SystemMessage(unsigned long code);

}  // namespace porthaven
