#include "lensmod/http/camera_socket.h"

// getaddrinfo, the same call on both systems.
#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

#include <algorithm>
#include <memory>

#include "lensmod/http/socket_calls.h"

namespace lensmod {
namespace {

namespace calls = socket_calls;
using Status = CameraSocket::Status;

// Waits are cut in slices this long to notice a stop.
constexpr int kSliceMs = 100;

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A TCP port as written in an address: 1 to 65535 in decimal. The system's
// resolver would take "99999" as 34463 and "0" as any port, reaching
// another service than the one the user named.
bool IsTcpPort(const std::string& port) {
  if (port.empty() || port.size() > 5) return false;
  long value = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1 && value <= 65535;
}

// The addresses of `host` for a TCP connection: 0, or a code for
// calls::ResolveErrorText.
int Resolve(const std::string& host, const std::string& port,
            addrinfo** found) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  return getaddrinfo(host.c_str(), port.c_str(), &hints, found);
}

// Until `socket` is ready, the deadline or the stop; `code` is the
// system's error when it failed.
Status WaitFor(calls::Handle socket, bool forWriting,
               const CameraSocket::Wait& wait, int& code) {
  for (;;) {
    if (wait.stop.load()) return Status::kStopped;
    const int64_t left = wait.deadlineUs - wait.now();
    if (left <= 0) return Status::kTimedOut;
    const int ready = calls::Wait(
        socket, forWriting,
        static_cast<int>(std::min<int64_t>(kSliceMs, left / 1000 + 1)), code);
    if (ready > 0) return Status::kOk;
    if (ready < 0) return Status::kFailed;
  }
}

// One address: a connected socket, or kNoSocket with the reason in `code`
// or, for a stop or the deadline, in `status`.
calls::Handle ConnectTo(const addrinfo& address, const CameraSocket::Wait& wait,
                        Status& status, int& code) {
  const calls::Handle s = calls::StartConnect(address, code);
  if (s == calls::kNoSocket) return s;
  status = WaitFor(s, /*forWriting=*/true, wait, code);
  if (status == Status::kOk) code = calls::ConnectOutcome(s);
  if (status != Status::kOk || code != 0) {
    calls::Close(s);
    return calls::kNoSocket;
  }
  return s;
}

}  // namespace

CameraSocket::CameraSocket() { calls::Acquire(); }

CameraSocket::~CameraSocket() {
  Close();
  calls::Release();
}

bool CameraSocket::IsOpen() const { return handle_ != calls::kNoSocket; }

void CameraSocket::Close() {
  if (handle_ != calls::kNoSocket) calls::Close(handle_);
  handle_ = calls::kNoSocket;
}

Status CameraSocket::Connect(const std::string& host, const std::string& port,
                             const Wait& wait, std::string& error) {
  Close();
  if (!IsTcpPort(port)) {
    error = "the port \"" + port + "\" is no TCP port (1 to 65535)";
    return Status::kFailed;
  }
  addrinfo* found = nullptr;
  const int resolved = Resolve(host, port, &found);
  if (resolved != 0) {
    error = calls::ResolveErrorText(resolved);
    return Status::kFailed;
  }
  const std::unique_ptr<addrinfo, FreeAddresses> addresses(found);
  int code = 0;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Status status = Status::kOk;
    const calls::Handle s = ConnectTo(*a, wait, status, code);
    if (status == Status::kStopped || status == Status::kTimedOut) {
      return status;
    }
    if (s != calls::kNoSocket) {
      calls::SetNoDelay(s);
      handle_ = s;
      return Status::kOk;
    }
  }
  error = calls::ErrorText(code);
  return Status::kFailed;
}

void CameraSocket::SetReadLowWater(size_t bytes) {
  if (handle_ == calls::kNoSocket) return;
  calls::SetReadLowWater(
      handle_, static_cast<int>(std::clamp<size_t>(bytes, 1, 1 << 30)));
}

Status CameraSocket::Write(const char* data, size_t size, const Wait& wait,
                           std::string& error) {
  size_t sent = 0;
  while (sent < size) {
    bool again = false;
    int code = 0;
    const long n = calls::Send(handle_, data + sent, size - sent, again, code);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && !again) {
      error = calls::ErrorText(code);
      return Status::kFailed;
    }
    const Status ready = WaitFor(handle_, /*forWriting=*/true, wait, code);
    if (ready == Status::kFailed) error = calls::ErrorText(code);
    if (ready != Status::kOk) return ready;
  }
  return Status::kOk;
}

Status CameraSocket::Read(uint8_t* into, size_t capacity, size_t& got,
                          const Wait& wait, std::string& error) {
  got = 0;
  for (;;) {
    int code = 0;
    const Status ready = WaitFor(handle_, /*forWriting=*/false, wait, code);
    if (ready == Status::kFailed) error = calls::ErrorText(code);
    if (ready != Status::kOk) return ready;
    bool again = false;
    const long n = calls::Receive(handle_, into, capacity, again, code);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Status::kOk;
    }
    if (n == 0) return Status::kClosed;
    if (!again) {
      error = calls::ErrorText(code);
      return Status::kFailed;
    }
  }
}

}  // namespace lensmod
