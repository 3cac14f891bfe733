// The operating system's side of Server: posix/ and win32/ implement it (the
// build picks one), so that server.cpp is the same everywhere.
//
// Thread-safe.
#pragma once

#include <microhttpd.h>

#include <string>
#include <vector>

#include "porthaven/connection_guard.h"

struct sockaddr;

namespace porthaven::server_system {

// Ends both directions of a connection; the library then closes it.
void ShutDown(ConnectionGuard::Socket socket);
// Closes a listening socket the library handed back.
void CloseListening(MHD_socket socket);
// Closes a file whose response could not be made.
void CloseFile(int fd);

// The library's way of watching its sockets: epoll on Linux, else the
// library's own choice.
unsigned PollingFlag();

// True where HTTPS comes through a door of the server's own (tls_door.h)
// that answers plain HTTP with a word; false where the library listens and
// shakes hands itself (Windows).
bool HasTlsDoor();

// In socket_address.cpp, the same on every system:
//
// The bytes of an IPv4 socket address for the library to listen on, which
// the caller keeps while it runs; empty when `address` is no IPv4 address.
std::vector<unsigned char> Ipv4SocketAddress(const std::string& address,
                                             unsigned short port);

// The numeric text of a client's address (IPv4 or IPv6), or "?".
std::string AddressText(const sockaddr* address);

}  // namespace porthaven::server_system
