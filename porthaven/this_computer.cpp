/*
 * Adds one socket address to a ComputerIdentity in two forms: raw bytes in network order, 4 or 16
 * of them, and text for the user.
 */
#include "porthaven/this_computer.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <algorithm>

namespace porthaven {

void AddAddress(ComputerIdentity& identity, const sockaddr* address) {
  std::string raw;
  char text[64] = "";
  if (address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    raw.assign(reinterpret_cast<const char*>(&in->sin_addr), 4);
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
    raw.assign(reinterpret_cast<const char*>(&in6->sin6_addr), 16);
    inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
  } else {
    return;
  }
  // Compares raw bytes, so an address found on two interfaces is listed once, and `shown` gets its
  // text only along with a new raw entry.
  if (std::find(identity.addresses.begin(), identity.addresses.end(), raw) !=
      identity.addresses.end()) {
    return;
  }
  identity.addresses.push_back(raw);
  identity.shown.push_back(text);
}

}  // namespace porthaven
