// Checks the ADDRESS and PORT arguments of Porthaven before anything is
// started, so that a typo gets a clear message instead of a library error.
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>

namespace porthaven {

struct ListenAddress {
  std::string address;  // dotted IPv4, e.g. "127.0.0.1" or "0.0.0.0"
  int port = 0;         // 1 to 65535
};

struct ListenAddressCheck {
  std::optional<ListenAddress> value;
  std::string error;  // why the arguments were refused, when value is empty
};

// Accepts a numeric IPv4 address (the web server library of this build has
// no IPv6) and a decimal port from 1 to 65535.
ListenAddressCheck CheckListenAddress(const std::string& address,
                                      const std::string& port);

}  // namespace porthaven
