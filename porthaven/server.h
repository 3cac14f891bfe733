// The running web server: GNU libmicrohttpd, event-driven on a small pool
// of threads, answering every request through a RequestHandler.
//
// Connections cost no thread while they wait, so idle and slow clients
// cannot starve viewers; each address gets a bounded share of the
// connections, and a connection silent for a few seconds is closed.
//
// Start and stop from one thread; requests are answered on the library's
// threads until the Server is destroyed.
#pragma once

#include <memory>
#include <string>

#include "porthaven/listen_address.h"
#include "porthaven/request_handler.h"

struct MHD_Daemon;

namespace porthaven {

struct ServerSettings {
  ListenAddress where;
  // PEM text holding a private key and its certificate; empty: plain HTTP.
  std::string certificatePem;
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

 private:
  Server(const ServerSettings& settings, RequestHandler* handler)
      : settings_(settings), handler_(handler) {}

  const ServerSettings settings_;  // the library reads the PEM while running
  RequestHandler* const handler_;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace porthaven
