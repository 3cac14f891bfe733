#include "lensmod/http/socket_calls.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>

namespace lensmod::socket_calls {

void Acquire() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
}

void Release() { WSACleanup(); }

std::string ResolveErrorText(int code) { return ErrorText(code); }

Handle StartConnect(const addrinfo& address, int& code) {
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
  if (s == INVALID_SOCKET) {
    code = WSAGetLastError();
    return kNoSocket;
  }
  u_long nonBlocking = 1;
  if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0 ||
      (::connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) !=
           0 &&
       WSAGetLastError() != WSAEWOULDBLOCK)) {
    code = WSAGetLastError();
    closesocket(s);
    return kNoSocket;
  }
  return static_cast<Handle>(s);
}

int ConnectOutcome(Handle socket) {
  int code = 0;
  int length = sizeof code;
  if (getsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_ERROR,
                 reinterpret_cast<char*>(&code), &length) != 0) {
    code = WSAGetLastError();
  }
  return code;
}

void SetNoDelay(Handle socket) {
  const BOOL one = TRUE;
  setsockopt(static_cast<SOCKET>(socket), IPPROTO_TCP, TCP_NODELAY,
             reinterpret_cast<const char*>(&one), sizeof one);
}

// Winsock refuses SO_RCVLOWAT: each read takes what has come.
void SetReadLowWater(Handle, int) {}

void Close(Handle socket) { closesocket(static_cast<SOCKET>(socket)); }

// select() and not WSAPoll, which some Windows versions never wake for a
// refused connection; a failed connect shows in the exception set.
int Wait(Handle socket, bool forWriting, int ms, int& code) {
  const SOCKET s = static_cast<SOCKET>(socket);
  timeval slice{ms / 1000, (ms % 1000) * 1000};
  fd_set ready;
  fd_set failed;
  FD_ZERO(&ready);
  FD_ZERO(&failed);
  FD_SET(s, &ready);
  FD_SET(s, &failed);
  const int count = forWriting ? ::select(0, nullptr, &ready, &failed, &slice)
                               : ::select(0, &ready, nullptr, &failed, &slice);
  if (count == SOCKET_ERROR) {
    code = WSAGetLastError();
    return -1;
  }
  return count > 0 ? 1 : 0;
}

namespace {

// send's or recv's result as Send and Receive give it.
long Transferred(int n, bool& again, int& code) {
  if (n != SOCKET_ERROR) return n;
  code = WSAGetLastError();
  again = code == WSAEWOULDBLOCK || code == WSAEINTR;
  return -1;
}

}  // namespace

long Send(Handle socket, const char* data, size_t size, bool& again,
          int& code) {
  return Transferred(
      ::send(static_cast<SOCKET>(socket), data,
             static_cast<int>(std::min<size_t>(size, size_t{1} << 20)), 0),
      again, code);
}

long Receive(Handle socket, uint8_t* into, size_t capacity, bool& again,
             int& code) {
  return Transferred(
      ::recv(static_cast<SOCKET>(socket), reinterpret_cast<char*>(into),
             static_cast<int>(std::min<size_t>(capacity, size_t{1} << 30)), 0),
      again, code);
}

// The words Linux uses for the same failures, name resolution included:
// the operator's reasons read the same on both systems.
std::string ErrorText(int code) {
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

}  // namespace lensmod::socket_calls
