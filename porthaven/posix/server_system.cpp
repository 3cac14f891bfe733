/*
 * Gives the server its POSIX calls for sockets, files and polling.
 */
#include "porthaven/server_system.h"

#include <sys/socket.h>
#include <unistd.h>

namespace porthaven::server_system {

void ShutDown(ConnectionGuard::Socket socket) {
  // Ends both directions but keeps the descriptor open, so its number cannot be reused yet.
  shutdown(static_cast<int>(socket), SHUT_RDWR);
}

void CloseListening(MHD_socket socket) { close(socket); }

void CloseFile(int fd) { close(fd); }

unsigned PollingFlag() {
#if defined(__linux__)
  return MHD_USE_EPOLL;
#else
  return MHD_USE_AUTO;
#endif
}

bool HasTlsDoor() { return true; }

}  // namespace porthaven::server_system
