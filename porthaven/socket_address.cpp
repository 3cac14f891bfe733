// The socket addresses of Server: the same calls on every system, declared
// in different headers.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "porthaven/server_system.h"

namespace porthaven::server_system {

std::vector<unsigned char> Ipv4SocketAddress(const std::string& address,
                                             unsigned short port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    return {};
  }
  std::vector<unsigned char> bytes(sizeof socketAddress);
  std::memcpy(bytes.data(), &socketAddress, sizeof socketAddress);
  return bytes;
}

std::string AddressText(const sockaddr* address) {
  // The "?" remains for a null address and for families other than IPv4 and IPv6. The IPv6 length
  // also has room for the longest IPv4 text.
  char text[INET6_ADDRSTRLEN] = "?";
  if (address == nullptr) return text;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
              text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6,
              &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

}  // namespace porthaven::server_system
