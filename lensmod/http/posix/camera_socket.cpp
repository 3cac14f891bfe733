#include "lensmod/http/camera_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace lensmod {
namespace {

// Waits are cut in slices this long to notice a stop.
constexpr int kSliceMs = 100;

using Status = CameraSocket::Status;

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

// Until `socket` is ready for `events`, the deadline or the stop.
Status WaitFor(int socket, short events, const CameraSocket::Wait& wait,
               std::string& error) {
  for (;;) {
    if (wait.stop.load()) return Status::kStopped;
    const int64_t left = wait.deadlineUs - SteadyNowUs();
    if (left <= 0) return Status::kTimedOut;
    pollfd p{socket, events, 0};
    const int ready = ::poll(
        &p, 1, static_cast<int>(std::min<int64_t>(kSliceMs, left / 1000 + 1)));
    if (ready > 0) return Status::kOk;
    if (ready < 0 && errno != EINTR) {
      error = std::strerror(errno);
      return Status::kFailed;
    }
  }
}

// One address: a non-blocking socket, connected, or -1 with the reason in
// `code` (an errno value) or in the status.
int ConnectTo(const addrinfo& address, const CameraSocket::Wait& wait,
              Status& status, int& code) {
  const int s = ::socket(address.ai_family,
                         address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    code = errno;
    return -1;
  }
  if (::connect(s, address.ai_addr, address.ai_addrlen) != 0 &&
      errno != EINPROGRESS) {
    code = errno;
    ::close(s);
    return -1;
  }
  std::string error;
  status = WaitFor(s, POLLOUT, wait, error);
  socklen_t length = sizeof code;
  if (status == Status::kOk &&
      getsockopt(s, SOL_SOCKET, SO_ERROR, &code, &length) != 0) {
    code = errno;
  }
  if (status != Status::kOk || code != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

}  // namespace

CameraSocket::CameraSocket() = default;

CameraSocket::~CameraSocket() { Close(); }

bool CameraSocket::IsOpen() const { return handle_ >= 0; }

void CameraSocket::Close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

Status CameraSocket::Connect(const std::string& host, const std::string& port,
                             const Wait& wait, std::string& error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) {
    error = gai_strerror(resolved);
    return Status::kFailed;
  }
  const Addresses addresses(found);
  int code = ECONNREFUSED;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Status status = Status::kOk;
    const int s = ConnectTo(*a, wait, status, code);
    if (status != Status::kOk) return status;
    if (s >= 0) {
      const int one = 1;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      handle_ = s;
      return Status::kOk;
    }
  }
  error = std::strerror(code);
  return Status::kFailed;
}

Status CameraSocket::Write(const char* data, size_t size, const Wait& wait,
                           std::string& error) {
  const int s = static_cast<int>(handle_);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(s, data + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error = std::strerror(errno);
      return Status::kFailed;
    }
    const Status ready = WaitFor(s, POLLOUT, wait, error);
    if (ready != Status::kOk) return ready;
  }
  return Status::kOk;
}

Status CameraSocket::Read(uint8_t* into, size_t capacity, size_t& got,
                          const Wait& wait, std::string& error) {
  const int s = static_cast<int>(handle_);
  got = 0;
  for (;;) {
    const Status ready = WaitFor(s, POLLIN, wait, error);
    if (ready != Status::kOk) return ready;
    const ssize_t n = ::recv(s, into, capacity, 0);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Status::kOk;
    }
    if (n == 0) return Status::kClosed;
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      error = std::strerror(errno);
      return Status::kFailed;
    }
  }
}

}  // namespace lensmod
