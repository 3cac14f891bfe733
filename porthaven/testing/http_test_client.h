// A minimal HTTP/1.1 client over a loopback socket for the server tests:
// sends raw request text and reads whole responses, so that keep-alive,
// HEAD and refused requests can be observed byte for byte.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace porthaven::testing {

struct HttpResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string& lowerName) const;
};

class HttpConnection {
 public:
  // Connects to 127.0.0.1:`port`, from the loopback address `from` when
  // given (127.0.0.2 and on stand for other computers).
  explicit HttpConnection(int port, const std::string& from = "");
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void Send(const std::string& raw);
  // Reads one response; a HEAD response or a 304 has no body. Empty when
  // the server closed the connection first.
  std::optional<HttpResponse> Read(bool head = false);
  // True when the server has closed the connection (nothing more arrives).
  bool ClosedByServer();

 private:
  bool Fill();  // reads more into buffer_; false at the end
  int fd_ = -1;
  std::string buffer_;
};

// "GET target" with `headers` (each ending in "\r\n") on a fresh connection.
std::optional<HttpResponse> Request(int port, const std::string& method,
                                    const std::string& target,
                                    const std::string& headers = "");

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

// A free port on `address` (IPv4), held until destruction by a socket that
// is bound to it with address reuse on but never listens: no other
// program's bind or outgoing connection takes the port meanwhile, while a
// server that binds it with address reuse on (as Porthaven does) can. For
// a server started as a program, which cannot be told to pick a port and
// report it: FreePort's port is anyone's between its check and the
// server's bind.
class ReservedPort {
 public:
  explicit ReservedPort(const std::string& address = "127.0.0.1");
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  int port() const { return port_; }  // 0 when none could be had

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace porthaven::testing
