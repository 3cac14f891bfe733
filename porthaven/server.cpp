#include "porthaven/server.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <microhttpd.h>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "porthaven/process.h"

namespace porthaven {
namespace {

// Connections at once, all clients together: each costs memory, no thread.
// Fewer when the system allows this process fewer open files.
constexpr unsigned kMaxConnections = 4096;
// Connections at once from one address: enough that a client holding
// hundreds of idle or slow connections does not lock out a viewer sharing
// its address, few enough that a handful of such clients cannot take all.
constexpr unsigned kMaxConnectionsPerAddress = 1024;
// Seconds a connection may stay silent (idle between requests, or stalled
// inside one) before it is closed. The live page reloads every few seconds;
// a client sending a header byte now and then is cut off soon.
constexpr unsigned kSilenceSeconds = 4;
// Request line and headers, with room for the library's own bookkeeping;
// nothing served needs more. Bigger requests are refused.
constexpr std::size_t kConnectionMemory = 16 * 1024;
// TLS 1.2 and later, GnuTLS's usual choice of ciphers.
constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

unsigned ConnectionLimit() {
  // Room for the listening socket, the served files and the log.
  return std::min<unsigned>(kMaxConnections, OpenFileLimit() / 2);
}

unsigned PoolSize() {
  return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

// The library's messages while starting explain a failure; once serving,
// its messages are about single clients and are dropped.
std::mutex startMessagesMutex;
std::string* startMessages = nullptr;

void KeepStartMessage(void*, const char* format, va_list arguments) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, arguments);
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.pop_back();
  }
  std::lock_guard<std::mutex> lock(startMessagesMutex);
  if (startMessages != nullptr && !line.empty()) {
    if (!startMessages->empty()) startMessages->append("; ");
    startMessages->append(line);
  }
}

// What the server keeps of one request between the library's calls.
struct RequestState {
  // The raw target, kept from the request line (the library hands the
  // handler a decoded path without the query).
  std::string target;
  // The library calls once when the headers are in and again when the
  // request is complete; an answer queued at the first call ends the
  // connection.
  bool headersSeen = false;
};

void* KeepTarget(void*, const char* uri, MHD_Connection*) {
  return new RequestState{uri != nullptr ? uri : "", false};
}

void ForgetTarget(void*, MHD_Connection*, void** state,
                  MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*state);
  *state = nullptr;
}

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return "?";
  char text[INET6_ADDRSTRLEN] = "?";
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr,
              text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6,
              &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

MHD_Response* MakeResponse(Reply& reply) {
  if (!reply.file) {
    return MHD_create_response_from_buffer(reply.body.size(), reply.body.data(),
                                           MHD_RESPMEM_MUST_COPY);
  }
  // The library sends the opened file itself (sendfile where it can) and
  // closes it. A file cut short in place cannot fill the promised length:
  // the library then ends the connection, which tells the client the body
  // is incomplete.
  const std::uint64_t size = reply.file->version().size;
  const int fd = reply.file->TakeDescriptor();
  MHD_Response* response = MHD_create_response_from_fd_at_offset64(size, fd, 0);
  if (response == nullptr) close(fd);
  return response;
}

MHD_Result Answer(void* handlerData, MHD_Connection* connection, const char*,
                  const char* method, const char*, const char*,
                  std::size_t* uploadSize, void** state) {
  auto* handler = static_cast<RequestHandler*>(handlerData);
  auto* kept = static_cast<RequestState*>(*state);
  if (kept == nullptr) return MHD_NO;
  Request request;
  request.header = [connection](const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  };
  const char* length = request.header("Content-Length");
  request.hasBody = request.header("Transfer-Encoding") != nullptr ||
                    (length != nullptr && std::strcmp(length, "0") != 0);
  // A request without a body is answered at the second call, which keeps
  // the connection alive. One with a body is answered at once, before any
  // of the body is read, and its connection then closed.
  if (!kept->headersSeen && !request.hasBody) {
    kept->headersSeen = true;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  request.method = method;
  request.target = kept->target;
  request.client = ClientAddress(connection);

  Reply reply = handler->Answer(request);
  MHD_Response* response = MakeResponse(reply);
  if (response == nullptr) return MHD_NO;
  for (const auto& [name, value] : reply.headers) {
    MHD_add_response_header(response, name.c_str(), value.c_str());
  }
  if (reply.closeConnection) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
  }
  const MHD_Result queued = MHD_queue_response(
      connection, static_cast<unsigned>(reply.status), response);
  MHD_destroy_response(response);
  return queued;
}

}  // namespace

std::unique_ptr<Server> Server::Start(const ServerSettings& settings,
                                      RequestHandler* handler,
                                      std::string* error) {
  std::unique_ptr<Server> server(new Server(settings, handler));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(settings.where.port);
  if (inet_pton(AF_INET, settings.where.address.c_str(), &address.sin_addr) !=
      1) {
    *error = "bad address " + settings.where.address;
    return nullptr;
  }
  const bool tls = !settings.certificatePem.empty();
  // The inter-thread channel wakes every thread at once to stop.
  unsigned flags =
      MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC | MHD_USE_ERROR_LOG;
#if defined(__linux__)
  flags |= MHD_USE_EPOLL;
#else
  flags |= MHD_USE_AUTO;
#endif
  if (tls) flags |= MHD_USE_TLS;

  std::string messages;
  {
    std::lock_guard<std::mutex> lock(startMessagesMutex);
    startMessages = &messages;
  }
  const char* pem = server->settings_.certificatePem.c_str();
  // Option values go through "...": each must have the type the library
  // reads (unsigned int, size_t, pointers).
  // clang-format off
  server->daemon_ = MHD_start_daemon(
      flags, settings.where.port, nullptr, nullptr, Answer, handler,
      MHD_OPTION_SOCK_ADDR, reinterpret_cast<sockaddr*>(&address),
      MHD_OPTION_THREAD_POOL_SIZE, PoolSize(),
      MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(),
      MHD_OPTION_PER_IP_CONNECTION_LIMIT, kMaxConnectionsPerAddress,
      MHD_OPTION_CONNECTION_TIMEOUT, kSilenceSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
      MHD_OPTION_URI_LOG_CALLBACK, KeepTarget, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, ForgetTarget, nullptr,
      MHD_OPTION_EXTERNAL_LOGGER, KeepStartMessage, nullptr,
      // The key and certificate lie in one PEM text; GnuTLS picks each out.
      tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, pem,
      MHD_OPTION_HTTPS_MEM_CERT, pem,
      MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,
      MHD_OPTION_END);
  // clang-format on
  {
    std::lock_guard<std::mutex> lock(startMessagesMutex);
    startMessages = nullptr;
  }
  if (server->daemon_ == nullptr) {
    *error =
        messages.empty() ? "the web server library could not start" : messages;
    return nullptr;
  }
  return server;
}

void Server::StopListening() {
  const MHD_socket listening = MHD_quiesce_daemon(daemon_);
  if (listening != MHD_INVALID_SOCKET) {
#if defined(_WIN32)
    closesocket(listening);
#else
    close(listening);
#endif
  }
}

Server::~Server() { MHD_stop_daemon(daemon_); }

}  // namespace porthaven
