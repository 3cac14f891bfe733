/*
 * Reads a multipart stream in three layers: Fill moves socket bytes into raw_, Want strips any
 * chunked coding from raw_ into body_, and Line and Next cut lines and parts off the front of
 * body_. The layers share one absolute deadline, so a single time limit covers a whole part
 * however many reads it takes. The constructor parses the head before any decoding, and bytes that
 * arrived behind it stay in raw_ as the start of the body. A failed connect, send or head leaves
 * its reason in error_.
 */
#include "porthaven/testing/mjpeg_reader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

#include "text/ascii_text.h"

namespace porthaven::testing {
namespace {

// Steady time, so that setting the system clock cannot stretch or cut a deadline.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// "name: value" into `headers`.
void AddHeader(const std::string& line,
               std::map<std::string, std::string>& headers) {
  // A line without a colon is skipped, and a repeated name keeps its last value.
  const auto colon = line.find(':');
  if (colon == std::string::npos) return;
  std::string value = line.substr(colon + 1);
  // For a value of spaces alone the search gives npos, and the erase then empties it.
  value.erase(0, value.find_first_not_of(' '));
  headers[oculix::text::AsciiLower(line.substr(0, colon))] = value;
}

}  // namespace

MjpegReader::MjpegReader(int port, const std::string& target,
                         const std::string& headers) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) !=
      0) {
    error_ = "cannot connect";
    return;
  }
  const std::string request =
      "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
  if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(request.size())) {
    error_ = "cannot send";
    return;
  }
  // 20 seconds for the whole head, not for each read.
  const std::int64_t deadline = NowMs() + 20000;
  // The head: raw bytes up to the blank line.
  std::size_t end = std::string::npos;
  // Searches raw_ from its start each time, so a blank line split between two reads is still
  // found.
  while ((end = raw_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill(deadline)) {
      error_ = "no response head";
      return;
    }
  }
  const std::string head = raw_.substr(0, end);
  raw_.erase(0, end + 4);
  std::size_t at = head.find("\r\n");
  const std::string statusLine = head.substr(0, at);
  // In "HTTP/1.1 200 OK" the code is at offsets 9 to 11, hence at least 12 characters; a shorter
  // line leaves status_ at 0.
  if (statusLine.size() >= 12) status_ = std::stoi(statusLine.substr(9, 3));
  // `at` stands on the CRLF before the next header line. On the last line `next` is npos, which
  // takes the rest of the head and ends the loop.
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    AddHeader(
        head.substr(at + 2, next == std::string::npos ? next : next - at - 2),
        headers_);
    at = next;
  }
  chunked_ = oculix::text::AsciiLower(Header("transfer-encoding")) == "chunked";
  const std::string type = Header("content-type");
  const auto boundary = type.find("boundary=");
  // Takes all that follows "boundary=" (9 characters), so the boundary must be the last parameter
  // and unquoted.
  if (boundary != std::string::npos) boundary_ = type.substr(boundary + 9);
}

MjpegReader::~MjpegReader() {
  if (fd_ >= 0) close(fd_);
}

std::string MjpegReader::Header(const std::string& lowerName) const {
  const auto found = headers_.find(lowerName);
  return found == headers_.end() ? "" : found->second;
}

// False covers a passed deadline, a closed connection and a socket error alike; callers cannot
// tell them apart.
bool MjpegReader::Fill(std::int64_t deadline) {
  const std::int64_t left = deadline - NowMs();
  if (left <= 0) return false;
  pollfd ready{fd_, POLLIN, 0};
  if (poll(&ready, 1, static_cast<int>(left)) <= 0) return false;
  char buffer[65536];
  const ssize_t count = recv(fd_, buffer, sizeof buffer, 0);
  if (count <= 0) return false;
  raw_.append(buffer, static_cast<std::size_t>(count));
  return true;
}

// May leave more than `count` bytes in body_, since it takes all that raw_ offers of a chunk. On
// false, the bytes decoded so far stay there.
bool MjpegReader::Want(std::size_t count, std::int64_t deadline) {
  while (body_.size() < count) {
    if (!chunked_) {
      body_ += raw_;
      raw_.clear();
      if (body_.size() < count && !Fill(deadline)) return false;
      continue;
    }
    if (chunkLeft_ == 0) {
      // The CRLF that ends the previous chunk, then "SIZE[;ext]\r\n".
      if (inChunks_) {
        while (raw_.size() < 2) {
          if (!Fill(deadline)) return false;
        }
        if (raw_.compare(0, 2, "\r\n") != 0) return false;
        raw_.erase(0, 2);
      }
      std::size_t end;
      while ((end = raw_.find("\r\n")) == std::string::npos) {
        if (!Fill(deadline)) return false;
      }
      // Base 16, and the parse stops at an extension: "1a;x=1" gives 26.
      chunkLeft_ = std::stoul(raw_.substr(0, end), nullptr, 16);
      raw_.erase(0, end + 2);
      inChunks_ = true;
      if (chunkLeft_ == 0) return false;  // the last chunk: the end
      continue;
    }
    if (raw_.empty() && !Fill(deadline)) return false;
    // With 100 bytes left in the chunk and 40 in raw_, this takes 40, and the next turn reads more
    // for the other 60.
    const std::size_t take = std::min(chunkLeft_, raw_.size());
    body_.append(raw_, 0, take);
    raw_.erase(0, take);
    chunkLeft_ -= take;
  }
  return true;
}

bool MjpegReader::Line(std::string& line, std::int64_t deadline) {
  std::size_t end;
  while ((end = body_.find("\r\n")) == std::string::npos) {
    // Asking for one byte more than body_ holds forces progress without knowing the line's length.
    if (!Want(body_.size() + 1, deadline)) return false;
  }
  line = body_.substr(0, end);
  body_.erase(0, end + 2);
  return true;
}

std::optional<StreamPart> MjpegReader::Next(int deadlineMs) {
  const std::int64_t deadline = NowMs() + deadlineMs;
  std::string line;
  if (!Line(line, deadline)) {
    error_ = "the stream ended or stalled before a part";
    return std::nullopt;
  }
  // The closing delimiter, which has "--" after the boundary too, also ends up here as an error.
  if (line != "--" + boundary_) {
    error_ = "a part began with \"" + line.substr(0, 80) +
             "\", not the boundary --" + boundary_;
    return std::nullopt;
  }
  StreamPart part;
  while (Line(line, deadline) && !line.empty()) AddHeader(line, part.headers);
  // Line sets `line` only on success, so after a failed read it still holds the boundary or the
  // last header; only the blank line leaves it empty.
  if (!line.empty()) {
    error_ = "a part's headers did not end";
    return std::nullopt;
  }
  const auto length = part.headers.find("content-length");
  if (length == part.headers.end()) {
    error_ = "a part without Content-Length";
    return std::nullopt;
  }
  const std::size_t size = std::stoul(length->second);
  // The 2 is for the closing CRLF: a length of 5 needs 7 bytes, with the CRLF at offset 5.
  if (!Want(size + 2, deadline)) {
    error_ = "a part shorter than its Content-Length";
    return std::nullopt;
  }
  if (body_.compare(size, 2, "\r\n") != 0) {
    error_ = "a part longer than its Content-Length";
    return std::nullopt;
  }
  part.body.assign(body_.begin(), body_.begin() + static_cast<long>(size));
  body_.erase(0, size + 2);
  return part;
}

}  // namespace porthaven::testing
