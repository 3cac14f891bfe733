// CameraSocket: the TCP connection of an HTTP camera, the one part of the
// reader that differs between systems: its system calls are in
// socket_calls.h (posix/ and win32/ implement them, the build picks one).
// Every wait ends at a deadline or soon after a stop request, so a silent
// camera never holds the capture thread.
//
// Error texts are the same on every system (the C library's words on
// Linux), so the operator reads the same reason wherever oculix runs.
//
// Not thread-safe: one capture thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lensmod {

// Microseconds of the steady clock: the time base of the deadlines.
inline int64_t SteadyNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class CameraSocket {
 public:
  enum class Status {
    kOk,
    kStopped,   // the stop request came first
    kTimedOut,  // the deadline came first
    kClosed,    // the camera closed the connection (reads only)
    kFailed,    // the system's reason is in `error`
  };
  // When to give up waiting: a time of `now`, or a stop request. Tests
  // give a clock of their own, so that a deadline passes when they say.
  struct Wait {
    const std::atomic<bool>& stop;
    int64_t deadlineUs;
    int64_t (*now)() = SteadyNowUs;
  };

  CameraSocket();
  ~CameraSocket();
  CameraSocket(const CameraSocket&) = delete;
  CameraSocket& operator=(const CameraSocket&) = delete;

  // Connects to the first address of `host` that accepts on `port`; an
  // open connection is closed first.
  Status Connect(const std::string& host, const std::string& port,
                 const Wait& wait, std::string& error);
  // Sends all of `data`.
  Status Write(const char* data, size_t size, const Wait& wait,
               std::string& error);
  // Receives at least one and at most `capacity` bytes into `into`.
  Status Read(uint8_t* into, size_t capacity, size_t& got, const Wait& wait,
              std::string& error);
  // Lets a Read wait until `bytes` have come (at most a read's worth), so
  // a large picture takes few wake-ups; 1 restores the usual. Where the
  // system cannot, a Read takes what has come, as before.
  void SetReadLowWater(size_t bytes);
  void Close();
  bool IsOpen() const;

 private:
  // A socket handle of the system, held as a number wide enough for both.
  intptr_t handle_ = -1;
};

}  // namespace lensmod
