// The system calls under CameraSocket, one thin wrapper each: posix/ and
// win32/ implement them (the build picks one); camera_socket.cpp holds the
// logic of connecting, waiting and reading, once for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct addrinfo;

namespace lensmod::socket_calls {

using Handle = intptr_t;
inline constexpr Handle kNoSocket = -1;

// Holds the socket library open (Winsock counts its users).
void Acquire();
void Release();

// The words for a getaddrinfo failure (name resolution has codes of its
// own on POSIX, so its own text too).
std::string ResolveErrorText(int code);

// A non-blocking socket, not inherited by started programs, its connect
// begun; kNoSocket with the system's error code in `code`.
Handle StartConnect(const addrinfo& address, int& code);
// The outcome of a connect that StartConnect began, once the socket is
// ready to write: 0 or an error code.
int ConnectOutcome(Handle socket);
void SetNoDelay(Handle socket);
// Readiness for reading waits until `bytes` are there (SO_RCVLOWAT); does
// nothing where the system has no such option (Winsock).
void SetReadLowWater(Handle socket, int bytes);
void Close(Handle socket);

// Waits up to `ms` for the socket to be readable (or, `forWriting`,
// writable or failed): 1 ready, 0 not yet, -1 failed (`code` set).
int Wait(Handle socket, bool forWriting, int ms, int& code);

// send and recv: the byte count, or -1 with `code` set; `again` when the
// call would have blocked or was interrupted. Receive returns 0 at the end.
long Send(Handle socket, const char* data, size_t size, bool& again, int& code);
long Receive(Handle socket, uint8_t* into, size_t capacity, bool& again,
             int& code);

// The system's words for an error code, as Linux says them.
std::string ErrorText(int code);

}  // namespace lensmod::socket_calls
