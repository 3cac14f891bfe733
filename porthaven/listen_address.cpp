/*
 * Checks the address first and then the port, and returns at the first refusal with only the error
 * set. The value is filled in just once, after both have passed, and keeps the address as the text
 * that was given.
 */
#include "porthaven/listen_address.h"

#include <arpa/inet.h>

namespace porthaven {

ListenAddressCheck CheckListenAddress(const std::string& address,
                                      const std::string& port) {
  ListenAddressCheck check;
  in_addr parsed{};
  // Comes before inet_pton, which would refuse an IPv6 address too, but with the general message.
  if (address.find(':') != std::string::npos) {
    check.error = "bad address \"" + address +
                  "\": IPv6 is not supported, use an IPv4 address such as "
                  "127.0.0.1 (this computer only) or 0.0.0.0 (every network)";
    return check;
  }
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    check.error = "bad address \"" + address +
                  "\": expected an IPv4 address such as 127.0.0.1 (this "
                  "computer only) or 0.0.0.0 (every network)";
    return check;
  }
  // At most five digits, so the number cannot overflow.
  int number = 0;
  bool digits = !port.empty() && port.size() <= 5;
  for (std::size_t i = 0; digits && i < port.size(); ++i) {
    if (port[i] < '0' || port[i] > '9') {
      digits = false;
    } else {
      number = number * 10 + (port[i] - '0');
    }
  }
  // Leading zeros are accepted within the five digits: "00080" is port 80, while "000080" is
  // refused for its length. "0" and "65536" pass the digit test and are refused here.
  if (!digits || number < 1 || number > 65535) {
    check.error =
        "bad port \"" + port + "\": expected a number from 1 to 65535";
    return check;
  }
  check.value = ListenAddress{address, number};
  return check;
}

}  // namespace porthaven
