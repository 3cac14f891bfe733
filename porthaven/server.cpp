#include "porthaven/server.h"

#include <civetweb.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace porthaven {
namespace {

// Bounds. A worker thread owns one connection at a time, kept-alive idle
// time included, so the thread count is also the number of connections
// served at once: one more waits until a connection closes or idles out.
// Browsers open a few connections each; this leaves room for dozens of
// viewers.
constexpr const char* kWorkerThreads = "128";
constexpr const char* kQueuedConnections = "128";
// Request line and headers; nothing served needs more.
constexpr const char* kMaxRequestBytes = "8192";
// Each read or write of a request; a stalled client is dropped after it.
constexpr const char* kRequestTimeoutMs = "10000";
// An idle kept-alive connection; the page reloads every few seconds at most.
constexpr const char* kKeepAliveTimeoutMs = "3000";
// TLS 1.2 and later.
constexpr const char* kTlsVersion = "4";

// civetweb's messages during start-up explain a failure; once serving, its
// messages are about single clients and would flood the console of the
// program that started us, so they are dropped.
std::mutex startMessagesMutex;
std::string* startMessages = nullptr;

int KeepStartMessage(const mg_connection*, const char* message) {
  std::lock_guard<std::mutex> lock(startMessagesMutex);
  if (startMessages != nullptr) {
    if (!startMessages->empty()) startMessages->append("; ");
    startMessages->append(message);
  }
  return 1;
}

}  // namespace

std::unique_ptr<Server> Server::Start(const ServerSettings& settings,
                                      std::string* error) {
  std::unique_ptr<Server> server(new Server(settings));
  const bool tls = !settings.certificate.empty();
  const std::string ports = settings.where.address + ":" +
                            std::to_string(settings.where.port) +
                            (tls ? "s" : "");
  // No document_root: civetweb serves no file, script, listing or CGI by
  // itself; every request goes to HandleRequest.
  std::vector<const char*> options = {
      "listening_ports",
      ports.c_str(),
      "num_threads",
      kWorkerThreads,
      "connection_queue",
      kQueuedConnections,
      "max_request_size",
      kMaxRequestBytes,
      "request_timeout_ms",
      kRequestTimeoutMs,
      "enable_keep_alive",
      "yes",
      "keep_alive_timeout_ms",
      kKeepAliveTimeoutMs,
      // Headers and body go out in separate writes; without this the body
      // waits for the client's delayed acknowledgement (about 40 ms).
      "tcp_nodelay",
      "1",
      "authentication_domain",
      kRealm,
  };
  if (tls) {
    options.insert(options.end(),
                   {"ssl_certificate", settings.certificate.c_str(),
                    "ssl_protocol_version", kTlsVersion});
  }
  options.push_back(nullptr);

  mg_callbacks callbacks{};
  callbacks.log_message = KeepStartMessage;
  mg_init_data init{};
  init.callbacks = &callbacks;
  init.configuration_options = options.data();
  char errorText[256] = "";
  mg_error_data errorData{};
  errorData.text = errorText;
  errorData.text_buffer_size = sizeof errorText;

  std::string messages;
  {
    std::lock_guard<std::mutex> lock(startMessagesMutex);
    startMessages = &messages;
  }
  mg_init_library(tls ? MG_FEATURES_TLS : 0);
  server->context_ = mg_start2(&init, &errorData);
  if (server->context_ != nullptr) {
    mg_set_request_handler(server->context_, "/", HandleRequest,
                           &server->settings_.folder);
  }
  {
    std::lock_guard<std::mutex> lock(startMessagesMutex);
    startMessages = nullptr;
  }
  if (server->context_ == nullptr) {
    mg_exit_library();
    *error = messages.empty() ? errorText : messages;
    return nullptr;
  }
  return server;
}

Server::~Server() {
  mg_stop(context_);
  mg_exit_library();
}

}  // namespace porthaven
