/*
 * Finds out whether an address and port can be listened on by doing it briefly and sorting the
 * error into an outcome. On success the result keeps the values it was constructed with.
 */
#include "porthaven/listen_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace porthaven {

ProbeResult ProbeListen(const ListenAddress& where) {
  ProbeResult result;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    result.outcome = ProbeOutcome::kOther;
    result.systemMessage = std::strerror(errno);
    return result;
  }
  const int on = 1;
  // Connections of an earlier run still in TIME_WAIT would otherwise make bind fail, though a
  // server could start.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(where.port));
  inet_pton(AF_INET, where.address.c_str(), &address.sin_addr);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      listen(fd, 1) != 0) {
    // Saved first, because strerror and later calls may change errno.
    const int error = errno;
    result.systemMessage = std::strerror(error);
    result.outcome = error == EADDRINUSE      ? ProbeOutcome::kInUse
                     : error == EACCES        ? ProbeOutcome::kNotPermitted
                     : error == EADDRNOTAVAIL ? ProbeOutcome::kNotLocal
                                              : ProbeOutcome::kOther;
  }
  // Frees the port again for the real server.
  close(fd);
  return result;
}

}  // namespace porthaven
