/*
 * One thread polls a wake pipe, the listening socket and the accepted connections that have not
 * spoken yet. It peeks at each connection's first byte: a TLS handshake goes to the library's
 * daemon with that byte still unread, and anything else is answered or just closed. Once Open has
 * started the thread, the listening socket and the waiting list belong to it alone; Close only
 * sets a flag, writes to the pipe and joins. The guard hears of each connection at accept, and
 * again when it ends here.
 */
#include "porthaven/tls_door.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace porthaven {
namespace {

// The first byte of every TLS handshake record.
constexpr unsigned char kTlsHandshake = 0x16;
// Connections accepted in one round, so that waiting ones are looked at too.
constexpr int kAcceptsPerRound = 64;

constexpr char kPlainHttpBody[] =
    "400 Bad Request: this port speaks HTTPS only; use https:// instead of "
    "http://.\n";

// The length comes from the size of the array, less 1 for its terminating zero, so it follows any
// change to the text.
std::string PlainHttpAnswer() {
  return "HTTP/1.1 400 Bad Request\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n"
         "Cache-Control: no-cache\r\n"
         "Connection: close\r\n"
         "Content-Length: " +
         std::to_string(sizeof kPlainHttpBody - 1) + "\r\n\r\n" +
         kPlainHttpBody;
}

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (address.ss_family == AF_INET) {
    inet_ntop(AF_INET,
              &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text,
              sizeof text);
  } else if (address.ss_family == AF_INET6) {
    inet_ntop(AF_INET6,
              &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text,
              sizeof text);
  }
  return text;
}

}  // namespace

struct TlsDoor::State {
  MHD_Daemon* daemon = nullptr;
  ConnectionGuard* guard = nullptr;
  int listening = -1;
  // Run polls wake[0]; Close writes to wake[1].
  int wake[2] = {-1, -1};
  std::thread thread;
  // Atomic because Close sets it on one thread while Run reads it on another.
  std::atomic<bool> closing{false};
  struct Waiting {
    int fd;
    sockaddr_storage address;
    socklen_t length;
  };
  std::vector<Waiting> waiting;  // accepted, first byte not seen yet

  void Run();
  void Accept();
  // Looks at the first byte of waiting connection `index`; true when it is
  // done with (handed on or closed).
  bool Look(const Waiting& connection);
  // Tells the guard before closing: once closed, the number may be given to a new connection,
  // which the guard would then mix up with this one.
  void Drop(int fd) {
    guard->Closed(fd);
    close(fd);
  }
};

void TlsDoor::State::Accept() {
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    Waiting connection{};
    connection.length = sizeof connection.address;
    // Non-blocking, because one silent client would otherwise hold up the only thread in Look's
    // recv.
    connection.fd =
        accept4(listening, reinterpret_cast<sockaddr*>(&connection.address),
                &connection.length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection.fd < 0) return;  // none left, or out of descriptors
    if (!guard->Opened(connection.fd, AddressText(connection.address))) {
      close(connection.fd);
      continue;
    }
    waiting.push_back(connection);
  }
}

bool TlsDoor::State::Look(const Waiting& connection) {
  unsigned char first = 0;
  // MSG_PEEK leaves the byte in the socket, so the library reads the handshake from its beginning.
  const ssize_t peeked = recv(connection.fd, &first, 1, MSG_PEEK);
  if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (peeked == 1 && first == kTlsHandshake) {
    // The library closes the socket itself when it cannot take it.
    if (MHD_add_connection(
            daemon, connection.fd,
            reinterpret_cast<const sockaddr*>(&connection.address),
            connection.length) != MHD_YES) {
      // Only the guard's entry is left to undo; a second close here could hit a descriptor already
      // reused elsewhere.
      guard->Closed(connection.fd);
    }
    return true;
  }
  // With 0 bytes (the client closed) or a real error there is nobody to answer, and the connection
  // is just dropped.
  if (peeked == 1) {
    // Plain HTTP, most likely: read what came, so that closing does not
    // reset the connection before the answer is read, and say what to do.
    char sink[16 * 1024];
    // Ends when nothing more is there at the moment, as the socket does not block.
    while (recv(connection.fd, sink, sizeof sink, 0) > 0) {
    }
    static const std::string answer = PlainHttpAnswer();
    [[maybe_unused]] const ssize_t sent =
        send(connection.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
    shutdown(connection.fd, SHUT_WR);
  }
  Drop(connection.fd);
  return true;
}

void TlsDoor::State::Run() {
  std::vector<pollfd> watched;
  while (!closing) {
    watched.clear();
    watched.push_back({wake[0], POLLIN, 0});
    watched.push_back({listening, POLLIN, 0});
    // The first two entries are fixed, so waiting[i] is watched[i + 2]; the loop below relies on
    // this order.
    for (const Waiting& connection : waiting) {
      watched.push_back({connection.fd, POLLIN, 0});
    }
    // There is no timeout, so setting `closing` alone would not end this wait; the byte in the
    // pipe does.
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[0].revents != 0) break;
    // Waiting connections first: those accepted below are looked at next
    // round.
    std::vector<Waiting> still;
    still.reserve(waiting.size());
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      // Kept connections go to a new list, because erasing from `waiting` here would shift the
      // indexes away from `watched`.
      if (watched[i + 2].revents == 0 || !Look(waiting[i])) {
        still.push_back(waiting[i]);
      }
    }
    waiting.swap(still);
    // Must come after the swap: Accept appends to `waiting`, and the swap would discard what it
    // added.
    if (watched[1].revents != 0) Accept();
  }
  // Done on this thread before it ends, so the port is free when the join in Close returns.
  close(listening);
  listening = -1;
  for (const Waiting& connection : waiting) Drop(connection.fd);
  waiting.clear();
}

TlsDoor::TlsDoor(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<TlsDoor> TlsDoor::Open(const ListenAddress& where,
                                       MHD_Daemon* daemon,
                                       ConnectionGuard* guard,
                                       std::string* error) {
  auto state = std::make_unique<State>();
  state->daemon = daemon;
  state->guard = guard;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(where.port));
  const int on = 1;
  state->listening =
      socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (state->listening < 0 ||
      inet_pton(AF_INET, where.address.c_str(), &address.sin_addr) != 1 ||
      setsockopt(state->listening, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) !=
          0 ||
      bind(state->listening, reinterpret_cast<const sockaddr*>(&address),
           sizeof address) != 0 ||
      listen(state->listening, SOMAXCONN) != 0 ||
      pipe2(state->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::strerror(errno);
    // The pipe is made last in the chain, so after any failure there is only this socket to close.
    if (state->listening >= 0) close(state->listening);
    return nullptr;
  }
  // Moving the unique_ptr below does not move the State itself, so this pointer holds until the
  // destructor, which joins the thread first.
  State* running = state.get();
  state->thread = std::thread([running] { running->Run(); });
  return std::unique_ptr<TlsDoor>(new TlsDoor(std::move(state)));
}

void TlsDoor::Close() {
  // After the first join the thread is no longer joinable, which makes a second call, such as the
  // destructor's, do nothing.
  if (!state_->thread.joinable()) return;
  state_->closing = true;
  [[maybe_unused]] const ssize_t written = write(state_->wake[1], "x", 1);
  state_->thread.join();
  // Only after the join, since Run may be polling the pipe until then.
  close(state_->wake[0]);
  close(state_->wake[1]);
}

TlsDoor::~TlsDoor() { Close(); }

}  // namespace porthaven
