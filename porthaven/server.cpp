#include "porthaven/server.h"

#include <microhttpd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "porthaven/connection_guard.h"
#include "porthaven/live_stream.h"
#include "porthaven/process.h"
#include "porthaven/request_framing.h"
#include "porthaven/server_system.h"
#include "porthaven/tls_door.h"

namespace porthaven {

// Everything the library's callbacks reach, for as long as it runs.
struct Server::State {
  ServerSettings settings;  // the library reads the PEM while running
  RequestHandler* handler = nullptr;
  std::unique_ptr<ConnectionGuard> guard;
  MHD_Daemon* daemon = nullptr;
  // The listening address the library was given, kept while it runs.
  std::vector<unsigned char> address;
  // Set before the library starts: HTTPS comes through a door of our own.
  bool behindDoor = false;
  std::unique_ptr<TlsDoor> door;
  std::thread sweeper;
  std::mutex sweeperMutex;
  std::condition_variable sweeperWake;
  bool stopping = false;
};

namespace {

// HTTPS sends files in reads and records of this size, the largest a TLS
// record holds (the library's own file reads are 4 KiB).
constexpr std::size_t kTlsFileBlock = 16 * 1024;
// TLS 1.2 and later, GnuTLS's usual choice of ciphers.
constexpr const char* kTlsPriorities =
    "NORMAL:-VERS-ALL:+VERS-TLS1.3:+VERS-TLS1.2";

using Socket = ConnectionGuard::Socket;

std::size_t Capacity(const ServerSettings& settings) {
  const ServerLimits::Connections& connections = settings.limits.connections;
  if (connections.capacity != 0) return connections.capacity;
  // Room for the listening socket, the served files and the log.
  return std::min<std::size_t>(connections.kMost, OpenFileLimit() / 2);
}

// The library's own bound is above the guard's, which sheds before it is
// reached: the library would refuse the newcomer, a viewer perhaps.
unsigned LibraryLimit(std::size_t capacity) {
  return static_cast<unsigned>(capacity + capacity / 4 + 8);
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

Socket SocketOf(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
  return info == nullptr ? -1 : static_cast<Socket>(info->connect_fd);
}

std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info =
      MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  return server_system::AddressText(info == nullptr ? nullptr
                                                    : info->client_addr);
}

void NoteConnection(void* cls, MHD_Connection* connection, void**,
                    MHD_ConnectionNotificationCode code) {
  auto* state = static_cast<Server::State*>(cls);
  const Socket socket = SocketOf(connection);
  if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    state->guard->Closed(socket);
    return;
  }
  // HTTPS connections were counted when the door accepted them. Without
  // a door the library accepts them and they are counted here, from before
  // the handshake, like plain ones.
  if (state->behindDoor) return;
  if (!state->guard->Opened(socket, ClientAddress(connection))) {
    server_system::ShutDown(socket);
  }
}

void* KeepTarget(void*, const char* uri, MHD_Connection*) {
  return new RequestState{uri != nullptr ? uri : "", false};
}

void ForgetTarget(void* cls, MHD_Connection* connection, void** kept,
                  MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*kept);
  *kept = nullptr;
  static_cast<Server::State*>(cls)->guard->ResponseDone(SocketOf(connection));
}

MHD_Result CollectHeader(void* cls, MHD_ValueKind, const char* name,
                         const char* value) {
  static_cast<std::vector<std::pair<std::string, std::string>>*>(cls)
      ->emplace_back(name != nullptr ? name : "",
                     value != nullptr ? value : "");
  return MHD_YES;
}

// The part of an opened file that a response sends.
struct FilePart {
  std::unique_ptr<ServedFile> file;
  std::uint64_t offset = 0;
};

ssize_t ReadFileBlock(void* cls, std::uint64_t position, char* buffer,
                      std::size_t size) {
  const auto* part = static_cast<FilePart*>(cls);
  const long count = part->file->ReadAt(buffer, size, part->offset + position);
  // A file cut short cannot fill the promised length: ending the
  // connection tells the client the body is incomplete.
  if (count <= 0) return MHD_CONTENT_READER_END_WITH_ERROR;
  return static_cast<ssize_t>(count);
}

void FreeFilePart(void* cls) { delete static_cast<FilePart*>(cls); }

MHD_Response* MakeResponse(Reply& reply, bool tls, MHD_Connection* connection) {
  if (reply.live != nullptr) return MakeLiveResponse(connection, *reply.live);
  if (!reply.file) {
    return MHD_create_response_from_buffer(reply.body.size(), reply.body.data(),
                                           MHD_RESPMEM_MUST_COPY);
  }
  if (tls) {
    // Large records: the library's own file reads would send 4 KiB ones.
    auto* part = new FilePart{std::move(reply.file), reply.fileOffset};
    MHD_Response* response = MHD_create_response_from_callback(
        reply.fileLength, kTlsFileBlock, ReadFileBlock, part, FreeFilePart);
    if (response == nullptr) delete part;
    return response;
  }
  // The library sends the opened file itself (sendfile where it can) and
  // closes it. A file cut short in place cannot fill the promised length:
  // the library then ends the connection, which tells the client the body
  // is incomplete.
  const int fd = reply.file->TakeDescriptor();
  MHD_Response* response = MHD_create_response_from_fd_at_offset64(
      reply.fileLength, fd, reply.fileOffset);
  if (response == nullptr) server_system::CloseFile(fd);
  return response;
}

// Sends `reply` on `connection`, with its headers.
MHD_Result QueueReply(MHD_Connection* connection, Reply& reply, bool tls) {
  MHD_Response* response = MakeResponse(reply, tls, connection);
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

MHD_Result Answer(void* cls, MHD_Connection* connection, const char*,
                  const char* method, const char*, const char*,
                  std::size_t* uploadSize, void** kept) {
  auto* state = static_cast<Server::State*>(cls);
  auto* pending = static_cast<RequestState*>(*kept);
  if (pending == nullptr) return MHD_NO;
  Request request;
  request.header = [connection](const char* name) {
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
  };
  if (!pending->headersSeen) {
    state->guard->HeadersDone(SocketOf(connection));
    std::vector<std::pair<std::string, std::string>> headers;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, CollectHeader,
                              &headers);
    request.ambiguous = IsAmbiguous(headers);
  }
  const char* length = request.header("Content-Length");
  request.hasBody = request.header("Transfer-Encoding") != nullptr ||
                    (length != nullptr && std::strcmp(length, "0") != 0);
  // A request without a body is answered at the second call, which keeps
  // the connection alive. One with a body, or an ambiguous one, is answered
  // at once, before any of the body is read, and its connection then
  // closed.
  if (!pending->headersSeen && !request.hasBody && !request.ambiguous) {
    pending->headersSeen = true;
    return MHD_YES;
  }
  if (*uploadSize != 0) {
    *uploadSize = 0;
    return MHD_YES;
  }
  request.method = method;
  request.target = pending->target;
  request.client = ClientAddress(connection);

  Reply reply = state->handler->Answer(request);
  return QueueReply(connection, reply, !state->settings.certificatePem.empty());
}

void Sweep(Server::State* state) {
  const auto period = std::chrono::milliseconds(std::clamp<std::uint64_t>(
      state->settings.limits.requests.headerDeadlineMs / 4, 20, 500));
  std::unique_lock<std::mutex> lock(state->sweeperMutex);
  while (!state->sweeperWake.wait_for(lock, period,
                                      [state] { return state->stopping; })) {
    state->guard->Sweep();
  }
}

std::uint64_t SteadyMilliseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The guard of `limits` with room for `capacity` connections.
std::unique_ptr<ConnectionGuard> NewGuard(const ServerLimits& limits,
                                          std::size_t capacity) {
  ServerLimits inForce = limits;
  inForce.connections.capacity = capacity;
  return std::make_unique<ConnectionGuard>(inForce, SteadyMilliseconds,
                                           server_system::ShutDown);
}

// The library's flags for HTTP, or HTTPS with or without our door.
unsigned LibraryFlags(bool tls, bool door) {
  // The inter-thread channel wakes every thread at once to stop, and hands
  // them the connections the door accepts.
  // Live viewers with nothing new to send wait suspended (live_stream.h).
  unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ITC |
                   MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                   server_system::PollingFlag();
  if (tls) flags |= MHD_USE_TLS;
  if (door) flags |= MHD_USE_NO_LISTEN_SOCKET;
  return flags;
}

// Where KeepStartMessage puts the library's messages; null drops them.
void KeepStartMessagesIn(std::string* messages) {
  std::lock_guard<std::mutex> lock(startMessagesMutex);
  startMessages = messages;
}

// Starts the library into `shared.daemon` (null when it cannot start), and
// returns what it said meanwhile.
std::string StartLibrary(Server::State& shared, bool tls, bool door,
                         std::size_t capacity) {
  const unsigned flags = LibraryFlags(tls, door);
  std::string messages;
  KeepStartMessagesIn(&messages);
  const ServerSettings& settings = shared.settings;
  const char* pem = settings.certificatePem.c_str();
  // Option values go through "...": each must have the type the library
  // reads (unsigned int, int, size_t, pointers).
  // clang-format off
  shared.daemon = MHD_start_daemon(
      flags, door ? 0 : settings.where.port, nullptr, nullptr, Answer, &shared,
      // Unused where the door listens.
      MHD_OPTION_SOCK_ADDR,
          reinterpret_cast<struct sockaddr*>(shared.address.data()),
      MHD_OPTION_THREAD_POOL_SIZE, PoolSize(),
      MHD_OPTION_CONNECTION_LIMIT, LibraryLimit(capacity),
      MHD_OPTION_CONNECTION_TIMEOUT, settings.limits.requests.silenceSeconds,
      MHD_OPTION_CONNECTION_MEMORY_LIMIT, settings.limits.requests.headerBytes,
      // HTTP/1.1 without Host, and blanks in the target, are 400s.
      MHD_OPTION_STRICT_FOR_CLIENT, 1,
      MHD_OPTION_NOTIFY_CONNECTION, NoteConnection, &shared,
      MHD_OPTION_URI_LOG_CALLBACK, KeepTarget, nullptr,
      MHD_OPTION_NOTIFY_COMPLETED, ForgetTarget, &shared,
      MHD_OPTION_EXTERNAL_LOGGER, KeepStartMessage, nullptr,
      // The key and certificate lie in one PEM text; GnuTLS picks each out.
      tls ? MHD_OPTION_HTTPS_MEM_KEY : MHD_OPTION_END, pem,
      MHD_OPTION_HTTPS_MEM_CERT, pem,
      MHD_OPTION_HTTPS_PRIORITIES, kTlsPriorities,
      MHD_OPTION_END);
  // clang-format on
  KeepStartMessagesIn(nullptr);
  return messages;
}

}  // namespace

Server::Server(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<Server> Server::Start(const ServerSettings& settings,
                                      RequestHandler* handler,
                                      std::string* error) {
  auto state = std::make_unique<State>();
  state->settings = settings;
  state->handler = handler;
  const std::size_t capacity = Capacity(settings);
  state->guard = NewGuard(settings.limits, capacity);
  state->address = server_system::Ipv4SocketAddress(
      settings.where.address, static_cast<unsigned short>(settings.where.port));
  if (state->address.empty()) {
    *error = "bad address " + settings.where.address;
    return nullptr;
  }
  const bool tls = !settings.certificatePem.empty();
  const bool door = tls && server_system::HasTlsDoor();
  state->behindDoor = door;
  State* shared = state.get();
  const std::string messages = StartLibrary(*shared, tls, door, capacity);
  if (shared->daemon == nullptr) {
    *error =
        messages.empty() ? "the web server library could not start" : messages;
    return nullptr;
  }
  if (door) {
    shared->door = TlsDoor::Open(settings.where, shared->daemon,
                                 shared->guard.get(), error);
    if (!shared->door) {
      MHD_stop_daemon(shared->daemon);
      return nullptr;
    }
  }
  shared->sweeper = std::thread(Sweep, shared);
  return std::unique_ptr<Server>(new Server(std::move(state)));
}

void Server::StopListening() {
  if (state_->door) {
    state_->door->Close();
    return;
  }
  const MHD_socket listening = MHD_quiesce_daemon(state_->daemon);
  if (listening != MHD_INVALID_SOCKET) {
    server_system::CloseListening(listening);
  }
}

Server::~Server() {
  {
    std::lock_guard<std::mutex> lock(state_->sweeperMutex);
    state_->stopping = true;
  }
  state_->sweeperWake.notify_all();
  state_->sweeper.join();
  if (state_->door) state_->door->Close();
  MHD_stop_daemon(state_->daemon);
}

std::size_t Server::openConnections() const { return state_->guard->open(); }

std::size_t Server::capacity() const { return Capacity(state_->settings); }

}  // namespace porthaven
