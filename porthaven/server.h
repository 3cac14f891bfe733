// The running web server: GNU libmicrohttpd, event-driven on a small pool
// of threads, answering every request through a RequestHandler.
//
// Connections cost no thread while they wait, so idle and slow clients
// cannot starve viewers. A ConnectionGuard keeps them in bounds: each
// request must complete its headers within a deadline, and when the
// connections near their bound the addresses holding more than their share
// lose their longest-waiting ones first. A connection silent for a few
// seconds is closed.
//
// With HTTPS, Porthaven accepts the connections itself (the TlsDoor) so
// that a plain HTTP request on that port gets an answer saying to use
// https://, and hands the others to the library.
//
// Start and stop from one thread; requests are answered on the library's
// threads until the Server is destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "porthaven/listen_address.h"
#include "porthaven/request_handler.h"
#include "porthaven/server_limits.h"

namespace porthaven {

struct ServerSettings {
  ListenAddress where;
  // PEM text holding a private key and its certificate; empty: plain HTTP.
  std::string certificatePem;
  ServerLimits limits;
};

class Server {
 public:
  // Starts serving with `handler` (which must outlive the Server), or
  // returns null and puts the library's words in `error`.
  static std::unique_ptr<Server> Start(const ServerSettings& settings,
                                       RequestHandler* handler,
                                       std::string* error);
  // Closes the listening socket: the port is free for a new server at once,
  // while the connections already open go on being served.
  void StopListening();
  // Stops listening, closes every connection and joins the threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The connections open now (for tests and benches).
  std::size_t openConnections() const;
  // The connection bound in force.
  std::size_t capacity() const;

  struct State;

 private:
  explicit Server(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace porthaven
