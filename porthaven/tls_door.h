// The listening side of an HTTPS port: accepts connections itself, so that
// a client speaking plain HTTP to it gets a 400 that says to use https://
// instead of a closed connection, and hands every TLS connection to the
// web server library. A connection counts in the ConnectionGuard from the
// moment it is accepted, so one that never says anything is ended by its
// header deadline like any other.
//
// On Windows the library listens and shakes hands itself
// (server_system::HasTlsDoor), and win32/tls_door.cpp opens no door.
#pragma once

#include <memory>
#include <string>

#include "porthaven/connection_guard.h"
#include "porthaven/listen_address.h"

struct MHD_Daemon;

namespace porthaven {

class TlsDoor {
 public:
  // Listens on `where` and hands TLS connections to `daemon` (started
  // without a listening socket of its own); null with the reason in
  // `error` when it cannot listen.
  static std::unique_ptr<TlsDoor> Open(const ListenAddress& where,
                                       MHD_Daemon* daemon,
                                       ConnectionGuard* guard,
                                       std::string* error);
  // Stops accepting and closes the connections not yet handed on; the
  // port is free afterwards. Idempotent.
  void Close();
  ~TlsDoor();
  TlsDoor(const TlsDoor&) = delete;
  TlsDoor& operator=(const TlsDoor&) = delete;

  struct State;

 private:
  explicit TlsDoor(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace porthaven
