#include "porthaven/listen_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include "porthaven/win32/system_message.h"

namespace porthaven {
namespace {

// Winsock is started once per process and left running; the web server
// library starts and stops its own use of it.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

}  // namespace

ProbeResult ProbeListen(const ListenAddress& where) {
  ProbeResult result;
  if (!StartWinsock()) {
    result.outcome = ProbeOutcome::kOther;
    result.systemMessage = "cannot start Windows Sockets";
    return result;
  }
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) {
    result.outcome = ProbeOutcome::kOther;
    result.systemMessage = SystemMessage(WSAGetLastError());
    return result;
  }
  // Exclusive, as the server binds it: on Windows SO_REUSEADDR would let
  // the probe share a port that another program listens on.
  const BOOL on = TRUE;
  setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(where.port));
  inet_pton(AF_INET, where.address.c_str(), &address.sin_addr);
  if (bind(probe, reinterpret_cast<const sockaddr*>(&address),
           sizeof address) == SOCKET_ERROR ||
      listen(probe, 1) == SOCKET_ERROR) {
    const int error = WSAGetLastError();
    result.systemMessage = SystemMessage(static_cast<unsigned long>(error));
    result.outcome = error == WSAEADDRINUSE      ? ProbeOutcome::kInUse
                     : error == WSAEACCES        ? ProbeOutcome::kNotPermitted
                     : error == WSAEADDRNOTAVAIL ? ProbeOutcome::kNotLocal
                                                 : ProbeOutcome::kOther;
  }
  closesocket(probe);
  return result;
}

}  // namespace porthaven
