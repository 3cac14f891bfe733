#include "lensmod/http/camera_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <memory>

namespace lensmod {
namespace {

// Waits are cut in slices this long to notice a stop.
constexpr int kSliceMs = 100;

using Status = CameraSocket::Status;

// The words Linux uses for the same failures: the operator's reasons read
// the same on both systems.
std::string SocketErrorText(int code) {
  switch (code) {
    case WSAECONNREFUSED:
      return "Connection refused";
    case WSAETIMEDOUT:
      return "Connection timed out";
    case WSAECONNRESET:
      return "Connection reset by peer";
    case WSAECONNABORTED:
      return "Software caused connection abort";
    case WSAENETUNREACH:
      return "Network is unreachable";
    case WSAEHOSTUNREACH:
      return "No route to host";
    case WSAENETDOWN:
      return "Network is down";
    case WSAENETRESET:
      return "Network dropped connection on reset";
    case WSAEADDRNOTAVAIL:
      return "Cannot assign requested address";
    case WSAEAFNOSUPPORT:
      return "Address family not supported by protocol";
    case WSAEACCES:
      return "Permission denied";
    case WSAEMFILE:
      return "Too many open files";
    case WSAENOBUFS:
      return "No buffer space available";
    case WSAENOTCONN:
      return "Transport endpoint is not connected";
    case WSAESHUTDOWN:
      return "Cannot send after transport endpoint shutdown";
    // Name resolution.
    case WSAHOST_NOT_FOUND:
      return "Name or service not known";
    case WSATRY_AGAIN:
      return "Temporary failure in name resolution";
    case WSANO_RECOVERY:
      return "Non-recoverable failure in name resolution";
    case WSANO_DATA:
      return "No address associated with hostname";
    case WSATYPE_NOT_FOUND:
      return "Servname not supported for ai_socktype";
    case WSA_NOT_ENOUGH_MEMORY:
      return "Memory allocation failure";
    default:
      return "Windows socket error " + std::to_string(code);
  }
}

struct FreeAddresses {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using Addresses = std::unique_ptr<addrinfo, FreeAddresses>;

// Until `socket` is ready to write (connect: done or failed) or to read,
// the deadline or the stop. select() and not WSAPoll, which some Windows
// versions never wake for a refused connection.
Status WaitFor(SOCKET socket, bool forWriting, const CameraSocket::Wait& wait,
               std::string& error) {
  for (;;) {
    if (wait.stop.load()) return Status::kStopped;
    const int64_t left = wait.deadlineUs - SteadyNowUs();
    if (left <= 0) return Status::kTimedOut;
    const int64_t sliceUs = std::min<int64_t>(kSliceMs * 1000, left);
    timeval slice{static_cast<long>(sliceUs / 1'000'000),
                  static_cast<long>(sliceUs % 1'000'000)};
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    const int count = forWriting
                          ? ::select(0, nullptr, &ready, &failed, &slice)
                          : ::select(0, &ready, nullptr, &failed, &slice);
    if (count > 0) return Status::kOk;
    if (count == SOCKET_ERROR) {
      error = SocketErrorText(WSAGetLastError());
      return Status::kFailed;
    }
  }
}

// A socket that no program started by oculix inherits.
SOCKET NewSocket(const addrinfo& address) {
  SOCKET s =
      WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol,
                 nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET && WSAGetLastError() == WSAEINVAL) {
    // Windows 7 before SP1 has no WSA_FLAG_NO_HANDLE_INHERIT.
    s = ::socket(address.ai_family, address.ai_socktype, address.ai_protocol);
    if (s != INVALID_SOCKET) {
      SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    }
  }
  return s;
}

// One address: a non-blocking socket, connected, or INVALID_SOCKET with
// the reason in `code` (a Winsock error) or in the status.
SOCKET ConnectTo(const addrinfo& address, const CameraSocket::Wait& wait,
                 Status& status, int& code) {
  const SOCKET s = NewSocket(address);
  if (s == INVALID_SOCKET) {
    code = WSAGetLastError();
    return INVALID_SOCKET;
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
      (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) !=
           0 &&
       WSAGetLastError() != WSAEWOULDBLOCK)) {
    code = WSAGetLastError();
    closesocket(s);
    return INVALID_SOCKET;
  }
  std::string error;
  status = WaitFor(s, /*forWriting=*/true, wait, error);
  int length = sizeof code;
  if (status == Status::kOk &&
      getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code),
                 &length) != 0) {
    code = WSAGetLastError();
  }
  if (status != Status::kOk || code != 0) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

}  // namespace

CameraSocket::CameraSocket() {
  // Counted by the system: each socket object holds Winsock open.
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

CameraSocket::~CameraSocket() {
  Close();
  WSACleanup();
}

bool CameraSocket::IsOpen() const { return handle_ != -1; }

void CameraSocket::Close() {
  if (handle_ != -1) closesocket(static_cast<SOCKET>(handle_));
  handle_ = -1;
}

Status CameraSocket::Connect(const std::string& host, const std::string& port,
                             const Wait& wait, std::string& error) {
  Close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const int resolved = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (resolved != 0) {
    error = SocketErrorText(resolved);
    return Status::kFailed;
  }
  const Addresses addresses(found);
  int code = WSAECONNREFUSED;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    Status status = Status::kOk;
    const SOCKET s = ConnectTo(*a, wait, status, code);
    if (status != Status::kOk) return status;
    if (s != INVALID_SOCKET) {
      const BOOL one = TRUE;
      setsockopt(s, IPPROTO_TCP, TCP_NODELAY,
                 reinterpret_cast<const char*>(&one), sizeof one);
      handle_ = static_cast<intptr_t>(s);
      return Status::kOk;
    }
  }
  error = SocketErrorText(code);
  return Status::kFailed;
}

Status CameraSocket::Write(const char* data, size_t size, const Wait& wait,
                           std::string& error) {
  const SOCKET s = static_cast<SOCKET>(handle_);
  size_t sent = 0;
  while (sent < size) {
    const int n =
        ::send(s, data + sent,
               static_cast<int>(std::min<size_t>(size - sent, 1 << 20)), 0);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    const int code = WSAGetLastError();
    if (n == SOCKET_ERROR && code != WSAEWOULDBLOCK && code != WSAEINTR) {
      error = SocketErrorText(code);
      return Status::kFailed;
    }
    const Status ready = WaitFor(s, /*forWriting=*/true, wait, error);
    if (ready != Status::kOk) return ready;
  }
  return Status::kOk;
}

Status CameraSocket::Read(uint8_t* into, size_t capacity, size_t& got,
                          const Wait& wait, std::string& error) {
  const SOCKET s = static_cast<SOCKET>(handle_);
  got = 0;
  for (;;) {
    const Status ready = WaitFor(s, /*forWriting=*/false, wait, error);
    if (ready != Status::kOk) return ready;
    const int n =
        ::recv(s, reinterpret_cast<char*>(into),
               static_cast<int>(std::min<size_t>(capacity, 1 << 30)), 0);
    if (n > 0) {
      got = static_cast<size_t>(n);
      return Status::kOk;
    }
    if (n == 0) return Status::kClosed;
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK && code != WSAEINTR) {
      error = SocketErrorText(code);
      return Status::kFailed;
    }
  }
}

}  // namespace lensmod
