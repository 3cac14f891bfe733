#include "lensmod/http/socket_calls.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lensmod::socket_calls {

void Acquire() {}
void Release() {}

std::string ResolveErrorText(int code) { return gai_strerror(code); }

Handle StartConnect(const addrinfo& address, int& code) {
  const int s = ::socket(address.ai_family,
                         address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    code = errno;
    return kNoSocket;
  }
  if (::connect(s, address.ai_addr, address.ai_addrlen) != 0 &&
      errno != EINPROGRESS) {
    code = errno;
    ::close(s);
    return kNoSocket;
  }
  return s;
}

int ConnectOutcome(Handle socket) {
  int code = 0;
  socklen_t length = sizeof code;
  if (getsockopt(static_cast<int>(socket), SOL_SOCKET, SO_ERROR, &code,
                 &length) != 0) {
    code = errno;
  }
  return code;
}

void SetNoDelay(Handle socket) {
  const int one = 1;
  setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_NODELAY, &one,
             sizeof one);
}

void SetReadLowWater(Handle socket, int bytes) {
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_RCVLOWAT, &bytes,
             sizeof bytes);
}

void Close(Handle socket) { ::close(static_cast<int>(socket)); }

int Wait(Handle socket, bool forWriting, int ms, int& code) {
  pollfd p{static_cast<int>(socket),
           static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  const int ready = ::poll(&p, 1, ms);
  if (ready < 0 && errno != EINTR) {
    code = errno;
    return -1;
  }
  return ready > 0 ? 1 : 0;
}

long Send(Handle socket, const char* data, size_t size, bool& again,
          int& code) {
  const ssize_t n = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
  if (n < 0) {
    code = errno;
    again = code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
  }
  return n;
}

long Receive(Handle socket, uint8_t* into, size_t capacity, bool& again,
             int& code) {
  const ssize_t n = ::recv(static_cast<int>(socket), into, capacity, 0);
  if (n < 0) {
    code = errno;
    again = code == EAGAIN || code == EWOULDBLOCK || code == EINTR;
  }
  return n;
}

std::string ErrorText(int code) { return std::strerror(code); }

}  // namespace lensmod::socket_calls
