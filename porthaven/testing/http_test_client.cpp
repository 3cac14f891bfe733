/*
 * Speaks plain HTTP/1.1 over blocking IPv4 sockets to the loopback address, so that tests can
 * check what a server answers. Send writes the bytes as given, and Read pulls input through Fill
 * into buffer_, then cuts one response off its front. With a Content-Length, what is left in
 * buffer_ belongs to the next response, so one connection can carry several requests in turn.
 * Request wraps a single exchange on its own connection, while FreePort and ReservedPort obtain
 * port numbers from the kernel.
 */
#include "porthaven/testing/http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "text/ascii_text.h"

namespace porthaven::testing {
namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::string HttpResponse::Header(const std::string& lowerName) const {
  const auto found = headers.find(lowerName);
  return found == headers.end() ? std::string() : found->second;
}

HttpConnection::HttpConnection(int port, const std::string& from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A server that stops answering fails the test instead of hanging it.
  timeval timeout{10, 0};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in source = Loopback(0);
  const sockaddr_in address = Loopback(port);
  if ((!from.empty() &&
       (inet_pton(AF_INET, from.c_str(), &source.sin_addr) != 1 ||
        bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) !=
            0)) ||
      connect(fd_, reinterpret_cast<const sockaddr*>(&address),
              sizeof address) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) close(fd_);
}

void HttpConnection::Send(const std::string& raw) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < raw.size()) {
    // send may take just part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL turns a
    // closed peer into an error instead of a SIGPIPE that could end the test process.
    const ssize_t count =
        send(fd_, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
    if (count <= 0) return;
    sent += static_cast<std::size_t>(count);
  }
}

bool HttpConnection::Fill() {
  if (fd_ < 0) return false;
  char chunk[16384];
  const ssize_t count = recv(fd_, chunk, sizeof chunk, 0);
  if (count <= 0) return false;
  buffer_.append(chunk, static_cast<std::size_t>(count));
  return true;
}

std::optional<HttpResponse> HttpConnection::Read(bool head) {
  std::size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return std::nullopt;
  }
  HttpResponse response;
  const std::string head_text = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);
  std::size_t lineEnd = head_text.find("\r\n");
  const std::string statusLine = head_text.substr(0, lineEnd);
  const std::size_t space = statusLine.find(' ');
  if (space == std::string::npos) return std::nullopt;
  // For "HTTP/1.1 404 Not Found" space is 8 and atoi stops after the digits, giving 404.
  response.status = std::atoi(statusLine.c_str() + space + 1);
  while (lineEnd != std::string::npos) {
    const std::size_t start = lineEnd + 2;
    lineEnd = head_text.find("\r\n", start);
    const std::string line =
        head_text.substr(start, lineEnd == std::string::npos ? std::string::npos
                                                             : lineEnd - start);
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t valueStart = colon + 1;
    while (valueStart < line.size() && line[valueStart] == ' ') ++valueStart;
    // Lower-case keys let Header find a name however the server spells it; a repeated name keeps
    // its last value.
    response.headers[oculix::text::AsciiLower(line.substr(0, colon))] =
        line.substr(valueStart);
  }
  // These answers may state a Content-Length yet carry no body, so waiting for one would run into
  // the timeout.
  if (head || response.status == 304) return response;
  const std::string length = response.Header("content-length");
  if (length.empty()) {
    while (Fill()) {
    }
    response.body.swap(buffer_);
    return response;
  }
  const std::size_t size = std::strtoull(length.c_str(), nullptr, 10);
  while (buffer_.size() < size) {
    if (!Fill()) return std::nullopt;
  }
  response.body = buffer_.substr(0, size);
  buffer_.erase(0, size);
  return response;
}

// Data that arrives during this check stays in buffer_ for a later Read, and the result is false.
bool HttpConnection::ClosedByServer() { return buffer_.empty() && !Fill(); }

// Each line in `headers` needs its own \r\n, because the one added after them forms the blank line
// that ends the head.
std::optional<HttpResponse> Request(int port, const std::string& method,
                                    const std::string& target,
                                    const std::string& headers) {
  HttpConnection connection(port);
  connection.Send(method + " " + target +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                  headers + "\r\n");
  return connection.Read(method == "HEAD");
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  // Port 0 makes the kernel pick an unused port, which getsockname then reads back.
  bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

ReservedPort::ReservedPort(const std::string& address) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  sockaddr_in where = Loopback(0);
  socklen_t size = sizeof where;
  // The socket is bound but never listens, so it accepts no connections while it holds the port.
  // After an early return the destructor still closes an open fd_.
  if (fd_ < 0 ||
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1 ||
      bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr*>(&where), &size) != 0) {
    return;
  }
  port_ = ntohs(where.sin_port);
}

ReservedPort::~ReservedPort() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace porthaven::testing
