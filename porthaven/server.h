// The running web server: civetweb configured to answer every request
// through HandleRequest, with bounded threads, request sizes and timeouts.
//
// Start and stop from one thread; requests are served on civetweb's own
// worker threads until the Server is destroyed.
#pragma once

#include <memory>
#include <string>

#include "porthaven/listen_address.h"
#include "porthaven/request_handler.h"

struct mg_context;

namespace porthaven {

struct ServerSettings {
  ListenAddress where;
  ServedFolder folder;
  std::string certificate;  // PEM with key and certificate; empty: plain HTTP
};

class Server {
 public:
  // Starts serving, or returns null and puts the library's messages in
  // `error`.
  static std::unique_ptr<Server> Start(const ServerSettings& settings,
                                       std::string* error);
  // Stops accepting, finishes the requests in flight and joins the workers.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

 private:
  explicit Server(const ServerSettings& settings) : settings_(settings) {}

  ServerSettings settings_;  // the handler reads settings_.folder
  mg_context* context_ = nullptr;
};

}  // namespace porthaven
