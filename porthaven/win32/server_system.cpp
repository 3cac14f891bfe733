/*
 * Thin Winsock and C runtime wrappers for the server: sockets are closed with closesocket, file
 * descriptors with _close.
 */
#include "porthaven/server_system.h"

#include <io.h>
#include <winsock2.h>

namespace porthaven::server_system {

void ShutDown(ConnectionGuard::Socket socket) {
  shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void CloseListening(MHD_socket socket) { closesocket(socket); }

void CloseFile(int fd) { _close(fd); }

unsigned PollingFlag() { return MHD_USE_AUTO; }

bool HasTlsDoor() { return false; }

}  // namespace porthaven::server_system
