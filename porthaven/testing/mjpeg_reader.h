// A viewer of the live stream for the tests: reads a multipart/x-mixed-
// replace response part by part, undoing the chunked transfer coding, and
// checks each part's framing as a browser relies on it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace porthaven::testing {

struct StreamPart {
  std::map<std::string, std::string> headers;  // names in lower case
  std::vector<std::uint8_t> body;
};

class MjpegReader {
 public:
  // Connects to 127.0.0.1:`port`, sends "GET target" with `headers` (each
  // ending in "\r\n") and reads the response's head.
  MjpegReader(int port, const std::string& target,
              const std::string& headers = "");
  ~MjpegReader();
  MjpegReader(const MjpegReader&) = delete;
  MjpegReader& operator=(const MjpegReader&) = delete;

  int status() const { return status_; }
  std::string Header(const std::string& lowerName) const;
  // The next part, within `deadlineMs`; empty (with the reason in
  // `error()`) when the stream ended, broke its framing or the deadline
  // passed. A part must begin with the boundary line, carry a
  // Content-Length and end with CRLF after that many bytes.
  std::optional<StreamPart> Next(int deadlineMs = 20000);
  const std::string& error() const { return error_; }

 private:
  // Makes at least `count` body bytes ready; false on end or deadline.
  bool Want(std::size_t count, std::int64_t deadline);
  bool Fill(std::int64_t deadline);  // raw bytes from the socket
  bool Line(std::string& line, std::int64_t deadline);

  int fd_ = -1;
  int status_ = 0;
  bool chunked_ = false;
  std::size_t chunkLeft_ = 0;
  bool inChunks_ = false;  // a chunk came before: its CRLF ends it
  std::map<std::string, std::string> headers_;
  std::string boundary_;
  std::string raw_;   // bytes from the socket not yet decoded
  std::string body_;  // decoded body bytes not yet consumed
  std::string error_;
};

}  // namespace porthaven::testing
