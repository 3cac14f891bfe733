#include "lensmod/http/http_mjpeg_source.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "lensmod/common/picture_limits.h"
#include "text/ascii_text.h"

namespace lensmod {
namespace {

// The answer's headers, one part's headers, one line of the chunked framing
// or of a boundary: camera answers are far shorter.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
constexpr size_t kMaxLineBytes = 1024;
constexpr size_t kReadBytes = 64 * 1024;

using oculix::text::AsciiLower;

// A header line's part without blanks, nor the CR of a CRLF.
std::string Trim(std::string_view text) {
  return std::string(oculix::text::TrimBlanks(text, " \t\r"));
}

std::string Seconds(int64_t us) {
  if (us % 1'000'000 == 0) return std::to_string(us / 1'000'000) + " seconds";
  return std::to_string(us / 1000) + " ms";
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(
          std::strtol(std::string(text.substr(i + 1, 2)).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Base64(std::string_view text) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(text[i])) << 16 |
                       uint32_t(uint8_t(text[i + 1])) << 8 |
                       uint8_t(text[i + 2]);
    for (int s : {18, 12, 6, 0}) out += kDigits[(v >> s) & 63];
  }
  if (i < text.size()) {
    uint32_t v = uint32_t(uint8_t(text[i])) << 16;
    if (i + 1 < text.size()) v |= uint32_t(uint8_t(text[i + 1])) << 8;
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < text.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// True when every character of `text` is a decimal digit (or there is none).
bool AllDigits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

struct Url {
  std::string host;
  std::string port = "80";
  std::string path = "/";
  std::string hostHeader;
  std::string authorization;  // empty without credentials
};

bool ParseUrl(const std::string& url, Url& out) {
  if (AsciiLower(url.substr(0, 7)) != "http://") return false;
  std::string_view rest(url);
  rest.remove_prefix(7);
  const size_t authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  if (authorityEnd != std::string_view::npos) {
    std::string_view path = rest.substr(authorityEnd);
    path = path.substr(0, path.find('#'));
    out.path.assign(path);
    if (out.path.empty() || out.path[0] != '/') out.path.insert(0, 1, '/');
  }
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.authorization = "Basic ";
    out.authorization += Base64(PercentDecoded(authority.substr(0, at)));
    authority.remove_prefix(at + 1);
  }
  out.hostHeader = std::string(authority);
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    out.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority[0] != ':') return false;
      out.port = std::string(authority.substr(1));
    }
  } else {
    const size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      out.port = std::string(authority.substr(colon + 1));
    }
  }
  return !out.host.empty() && !out.port.empty() && AllDigits(out.port);
}

size_t Find(const std::vector<uint8_t>& buffer, size_t from,
            std::string_view what) {
  if (from > buffer.size()) return std::string::npos;
  const auto it = std::search(buffer.begin() + static_cast<ptrdiff_t>(from),
                              buffer.end(), what.begin(), what.end());
  return it == buffer.end() ? std::string::npos
                            : static_cast<size_t>(it - buffer.begin());
}

// The request for the stream: one GET, the connection closed after it.
std::string RequestText(const Url& url) {
  std::string request = "GET " + url.path +
                        " HTTP/1.1\r\nHost: " + url.hostHeader +
                        "\r\nUser-Agent: Lensmod\r\nAccept: */*\r\n"
                        "Connection: close\r\n";
  if (!url.authorization.empty()) {
    request += "Authorization: " + url.authorization + "\r\n";
  }
  return request + "\r\n";
}

// Drops what was consumed once it is half the buffer.
void Compact(std::vector<uint8_t>& buffer, size_t& start) {
  if (start == 0 || start < buffer.size() / 2) return;
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(start));
  start = 0;
}

// The bytes of `buffer` from `from` up to `to`, as text.
std::string TextOf(const std::vector<uint8_t>& buffer, size_t from, size_t to) {
  return std::string(buffer.begin() + static_cast<ptrdiff_t>(from),
                     buffer.begin() + static_cast<ptrdiff_t>(to));
}

// The headers of an answer that the reader looks at.
struct AnswerHeaders {
  std::string type;
  std::string encoding;      // in lower case
  std::string authenticate;  // in lower case, all of them
  std::string length;
};

// The header lines of `head` from `at` on, each up to a LF; lines without
// a colon are passed over.
AnswerHeaders ParseHeaders(const std::string& head, size_t at) {
  AnswerHeaders headers;
  while (at < head.size()) {
    size_t next = head.find('\n', at);
    if (next == std::string::npos) next = head.size();
    const std::string line = head.substr(at, next - at);
    at = next + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = AsciiLower(Trim(line.substr(0, colon)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "content-type") headers.type = value;
    if (name == "transfer-encoding") headers.encoding = AsciiLower(value);
    if (name == "www-authenticate") headers.authenticate += AsciiLower(value);
    if (name == "content-length") headers.length = value;
  }
  return headers;
}

// The boundary that a multipart Content-Type names, from `at` (just after
// "boundary=") on: unquoted, without a leading "--"; empty when none.
std::string BoundaryOf(const std::string& type, size_t at) {
  std::string value = Trim(type.substr(at));
  value = value.substr(0, value.find(';'));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if (value.rfind("--", 0) == 0) value = value.substr(2);
  return value;
}

// A part's header line: when it is a Content-Length that starts with
// digits, their value (at most SIZE_MAX / 2) into `length`.
void TakeContentLength(const std::string& line, size_t& length) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos ||
      AsciiLower(Trim(line.substr(0, colon))) != "content-length") {
    return;
  }
  const std::string value = Trim(line.substr(colon + 1));
  char* digitsEnd = nullptr;
  const unsigned long long n = std::strtoull(value.c_str(), &digitsEnd, 10);
  if (digitsEnd != value.c_str()) {
    length = static_cast<size_t>(std::min<unsigned long long>(n, SIZE_MAX / 2));
  }
}

}  // namespace

HttpMjpegSource::HttpMjpegSource(std::string url, int width, int height,
                                 const std::atomic<bool>& stop, Limits limits)
    : url_(std::move(url)),
      width_(width),
      height_(height),
      stop_(stop),
      limits_(limits),
      maxPicture_(MaxPictureBytes(width, height)) {}

HttpMjpegSource::~HttpMjpegSource() { Close(); }

void HttpMjpegSource::Close() {
  socket_.Close();
  raw_.clear();
  raw_.shrink_to_fit();
  body_.clear();
  body_.shrink_to_fit();
  rawStart_ = bodyStart_ = 0;
  chunked_ = false;
  chunkLeft_ = 0;
  chunkNeedsCrlf_ = false;
  boundary_.clear();
  singlePicture_ = std::string::npos;
  pictureRead_ = false;
}

bool HttpMjpegSource::Open(std::string& error) {
  Close();
  otherReader_ = false;
  deadlineUs_ = limits_.now() + limits_.pictureUs;
  timeoutText_ = "no answer for " + Seconds(limits_.pictureUs);
  if (Connect(error) != Got::kOk || ReadAnswer(error) != Got::kOk) {
    Close();
    return false;
  }
  return true;
}

HttpMjpegSource::Got HttpMjpegSource::Connect(std::string& error) {
  Url url;
  if (!ParseUrl(url_, url)) {
    error = "not an address of the form http://host[:port]/path";
    return Got::kFailed;
  }
  const std::string request = RequestText(url);
  const CameraSocket::Wait wait{stop_, deadlineUs_, limits_.now};
  if (Outcome(socket_.Connect(url.host, url.port, wait, error), error) !=
      Got::kOk) {
    return Got::kFailed;
  }
  return Outcome(socket_.Write(request.data(), request.size(), wait, error),
                 error);
}

// The socket's status as the reader's result, with the words for a wait
// that ended without an answer.
HttpMjpegSource::Got HttpMjpegSource::Outcome(CameraSocket::Status status,
                                              std::string& error) const {
  switch (status) {
    case CameraSocket::Status::kOk:
      return Got::kOk;
    case CameraSocket::Status::kStopped:
      error = "stopped";
      break;
    case CameraSocket::Status::kTimedOut:
      error = timeoutText_;
      break;
    case CameraSocket::Status::kClosed:
      error = "the camera closed the connection";
      break;
    case CameraSocket::Status::kFailed:
      break;  // the system's words are in `error`
  }
  return Got::kFailed;
}

HttpMjpegSource::Got HttpMjpegSource::ReadMore(std::string& error) {
  Compact(raw_, rawStart_);
  const size_t old = raw_.size();
  raw_.resize(old + kReadBytes);
  size_t got = 0;
  const CameraSocket::Status status =
      socket_.Read(raw_.data() + old, kReadBytes, got,
                   {stop_, deadlineUs_, limits_.now}, error);
  raw_.resize(old + got);
  return Outcome(status, error);
}

// Reads up to the blank line that ends the answer's headers and gives
// them, without it; the body starts after it. Lines end in CRLF, or in a
// bare LF as some cameras send them.
HttpMjpegSource::Got HttpMjpegSource::ReadHead(std::string& head,
                                               std::string& error) {
  for (;;) {
    const size_t crlf = Find(raw_, 0, "\n\r\n");
    const size_t lf = Find(raw_, 0, "\n\n");
    const size_t end = std::min(crlf, lf);
    if (end != std::string::npos) {
      head = TextOf(raw_, 0, end);
      rawStart_ = end + (end == lf ? 2 : 3);
      return Got::kOk;
    }
    if (raw_.size() > kMaxHeaderBytes) {
      error = "an answer with headers longer than " +
              std::to_string(kMaxHeaderBytes) + " bytes";
      return Got::kFailed;
    }
    if (ReadMore(error) != Got::kOk) return Got::kFailed;
  }
}

HttpMjpegSource::Got HttpMjpegSource::ReadAnswer(std::string& error) {
  std::string head;
  if (ReadHead(head, error) != Got::kOk) return Got::kFailed;
  const size_t lineEnd = head.find('\n');
  const std::string status = Trim(head.substr(0, lineEnd));
  if (status.rfind("HTTP/", 0) != 0 || status.size() < 12) {
    otherReader_ = true;
    error = "not an HTTP answer";
    return Got::kFailed;
  }
  const AnswerHeaders headers = ParseHeaders(
      head, lineEnd == std::string::npos ? head.size() : lineEnd + 1);
  if (CheckStatus(status, headers.authenticate, error) != Got::kOk) {
    return Got::kFailed;
  }
  chunked_ = headers.encoding.find("chunked") != std::string::npos;
  return TakeContentType(headers.type, headers.length, error);
}

// The answer's status (its line, "HTTP/1.1 200 OK" or longer): anything
// but 200 fails, with the reason, and with the reader to use instead when
// it is FFmpeg.
HttpMjpegSource::Got HttpMjpegSource::CheckStatus(
    const std::string& status, const std::string& authenticate,
    std::string& error) {
  const int code = std::atoi(status.c_str() + 9);
  if (code == 401 && authenticate.find("digest") != std::string::npos) {
    otherReader_ = true;  // FFmpeg speaks digest authentication
    error = "the camera wants digest authentication";
    return Got::kFailed;
  }
  if (code >= 300 && code < 400) {
    otherReader_ = true;  // FFmpeg follows redirections
    error = "the camera redirects";
    return Got::kFailed;
  }
  if (code == 401 || code == 403) {
    error = "the camera answered " + status.substr(9) +
            ": check the user and password in the address "
            "(http://user:password@host/...)";
    return Got::kFailed;
  }
  if (code != 200) {
    error = "the camera answered " + status.substr(9);
    return Got::kFailed;
  }
  return Got::kOk;
}

// What the body is, by the answer's Content-Type (and Content-Length): a
// multipart stream, with its boundary when the type names one; a single
// picture; or something for another reader.
HttpMjpegSource::Got HttpMjpegSource::TakeContentType(const std::string& type,
                                                      const std::string& length,
                                                      std::string& error) {
  const std::string lowerType = AsciiLower(type);
  const bool multipart = lowerType.rfind("multipart/", 0) == 0;
  const size_t boundary = lowerType.find("boundary=");
  if (multipart && boundary != std::string::npos) {
    const std::string value = BoundaryOf(type, boundary + 9);
    if (!value.empty()) boundary_ = "--" + value;
  } else if (lowerType.rfind("image/jpeg", 0) == 0 && !chunked_ &&
             !length.empty() && AllDigits(length)) {
    // A single picture (a camera's snapshot address, a photo).
    return TakeSinglePicture(length, error);
  } else if (!multipart &&
             lowerType.rfind("application/octet-stream", 0) != 0 &&
             !lowerType.empty()) {
    // A clip, a single picture, a playlist: FFmpeg's to read.
    otherReader_ = true;
    error = "not an MJPEG stream (" + type + ")";
    return Got::kFailed;
  }
  return Got::kOk;
}

// The size of a single picture, from its Content-Length (digits only):
// refused unread when too large.
HttpMjpegSource::Got HttpMjpegSource::TakeSinglePicture(
    const std::string& length, std::string& error) {
  const unsigned long long size = std::strtoull(length.c_str(), nullptr, 10);
  if (size > maxPicture_) {
    error = TooLargeMessage(
        static_cast<size_t>(std::min<unsigned long long>(size, SIZE_MAX)),
        maxPicture_);
    return Got::kFailed;
  }
  singlePicture_ = static_cast<size_t>(size);
  return Got::kOk;
}

// Appends at least one byte of the body (the answer without the chunked
// framing) to body_.
HttpMjpegSource::Got HttpMjpegSource::BodyMore(std::string& error) {
  Compact(body_, bodyStart_);
  for (;;) {
    if (chunked_ && chunkLeft_ == 0) {
      if (ChunkFraming(error) != Got::kOk) return Got::kFailed;
      continue;
    }
    const size_t available = raw_.size() - rawStart_;
    if (available == 0) {
      if (ReadMore(error) != Got::kOk) return Got::kFailed;
      continue;
    }
    const size_t n = chunked_ ? std::min(chunkLeft_, available) : available;
    body_.insert(body_.end(), raw_.begin() + static_cast<ptrdiff_t>(rawStart_),
                 raw_.begin() + static_cast<ptrdiff_t>(rawStart_ + n));
    rawStart_ += n;
    if (chunked_) {
      chunkLeft_ -= n;
      chunkNeedsCrlf_ = chunkLeft_ == 0;
    }
    return Got::kOk;
  }
}

// One step through the chunked framing between two chunks' data: the next
// line (the end of a chunk's data, or the size of the next chunk) taken,
// or more read when it has not all come.
HttpMjpegSource::Got HttpMjpegSource::ChunkFraming(std::string& error) {
  const size_t end = Find(raw_, rawStart_, "\r\n");
  if (end == std::string::npos) {
    if (raw_.size() - rawStart_ > kMaxLineBytes) {
      error = "a broken chunked stream";
      return Got::kFailed;
    }
    return ReadMore(error);
  }
  const std::string line = TextOf(raw_, rawStart_, end);
  rawStart_ = end + 2;
  const bool dataEnd = chunkNeedsCrlf_ && line.empty();
  chunkNeedsCrlf_ = false;
  if (dataEnd) return Got::kOk;
  char* digitsEnd = nullptr;
  const unsigned long long size = std::strtoull(line.c_str(), &digitsEnd, 16);
  if (digitsEnd == line.c_str()) {
    error = "a broken chunked stream";
    return Got::kFailed;
  }
  if (size == 0) {
    error = "the stream ended";
    return Got::kFailed;
  }
  chunkLeft_ =
      static_cast<size_t>(std::min<unsigned long long>(size, SIZE_MAX / 2));
  return Got::kOk;
}

HttpMjpegSource::Got HttpMjpegSource::FindLine(size_t from, size_t limit,
                                               size_t& end, size_t& next,
                                               std::string& error) {
  while ((end = Find(body_, bodyStart_ + from, "\n")) == std::string::npos) {
    if (body_.size() - bodyStart_ > limit) {
      error = "a broken MJPEG stream (a line longer than " +
              std::to_string(limit) + " bytes)";
      return Got::kFailed;
    }
    if (BodyMore(error) != Got::kOk) return Got::kFailed;
  }
  next = end + 1;
  if (end > bodyStart_ + from && body_[end - 1] == '\r') --end;
  return Got::kOk;
}

HttpMjpegSource::Got HttpMjpegSource::NextPicture(const uint8_t*& data,
                                                  size_t& size,
                                                  std::string& error) {
  if (boundary_.empty() && LearnBoundary(error) != Got::kOk) {
    return Got::kFailed;
  }
  size_t contentLength = std::string::npos;
  if (PassBoundary(error) != Got::kOk ||
      ReadPartHeaders(contentLength, error) != Got::kOk) {
    return Got::kFailed;
  }
  if (contentLength != std::string::npos) {
    return ReadAnnounced(contentLength, data, size, error);
  }
  return ReadUpToBoundary(data, size, error);
}

// No boundary in the headers (ffmpeg's server): the body's first line that
// is not empty. It is left unread, for PassBoundary.
HttpMjpegSource::Got HttpMjpegSource::LearnBoundary(std::string& error) {
  size_t end = 0;
  size_t next = 0;
  for (;;) {
    if (FindLine(0, kMaxLineBytes, end, next, error) != Got::kOk) {
      return Got::kFailed;
    }
    if (end > bodyStart_) break;
    bodyStart_ = next;  // an empty line before it
  }
  const std::string line = TextOf(body_, bodyStart_, end);
  if (line.rfind("--", 0) != 0 || line.size() < 3) {
    otherReader_ = true;
    error = "not an MJPEG stream";
    return Got::kFailed;
  }
  boundary_ = Trim(line);
  return Got::kOk;
}

// Reads until `what` is in the unread body, and gives where it starts; more
// than `limit` unread bytes without it fail as too large a picture.
HttpMjpegSource::Got HttpMjpegSource::FindInBody(const std::string& what,
                                                 size_t limit, size_t& at,
                                                 std::string& error) {
  while ((at = Find(body_, bodyStart_, what)) == std::string::npos) {
    if (body_.size() - bodyStart_ > limit) {
      error = TooLargeMessage(body_.size() - bodyStart_, maxPicture_);
      return Got::kFailed;
    }
    if (BodyMore(error) != Got::kOk) return Got::kFailed;
  }
  return Got::kOk;
}

// The boundary, after whatever came since the last picture (that much
// rubbish is allowed as a picture would be), and the rest of its line. The
// closing boundary (the boundary, then "--") ends the stream.
HttpMjpegSource::Got HttpMjpegSource::PassBoundary(std::string& error) {
  size_t at = 0;
  if (FindInBody(boundary_, maxPicture_ + boundary_.size(), at, error) !=
      Got::kOk) {
    return Got::kFailed;
  }
  bodyStart_ = at;
  size_t end = 0;
  size_t next = 0;
  if (FindLine(0, kMaxLineBytes, end, next, error) != Got::kOk) {
    return Got::kFailed;
  }
  const size_t after = bodyStart_ + boundary_.size();
  if (end >= after + 2 && body_[after] == '-' && body_[after + 1] == '-') {
    error = "the stream ended";
    return Got::kFailed;
  }
  bodyStart_ = next;
  return Got::kOk;
}

// The part's headers, up to an empty line; the picture's length, when a
// Content-Length announces it, into `contentLength`.
HttpMjpegSource::Got HttpMjpegSource::ReadPartHeaders(size_t& contentLength,
                                                      std::string& error) {
  size_t headerBytes = 0;
  for (;;) {
    size_t end = 0;
    size_t next = 0;
    if (FindLine(0, kMaxHeaderBytes, end, next, error) != Got::kOk) {
      return Got::kFailed;
    }
    const std::string line = TextOf(body_, bodyStart_, end);
    bodyStart_ = next;
    if (line.empty()) return Got::kOk;
    headerBytes += line.size() + 2;
    if (headerBytes > kMaxHeaderBytes) {
      error = "a part with headers longer than " +
              std::to_string(kMaxHeaderBytes) + " bytes";
      return Got::kFailed;
    }
    TakeContentLength(line, contentLength);
  }
}

// A picture of an announced length: refused unread when too large.
HttpMjpegSource::Got HttpMjpegSource::ReadAnnounced(size_t length,
                                                    const uint8_t*& data,
                                                    size_t& size,
                                                    std::string& error) {
  if (length > maxPicture_) {
    error = TooLargeMessage(length, maxPicture_);
    return Got::kFailed;
  }
  // The rest of the picture in as few wake-ups and reads as the socket
  // allows, rather than one per network packet: the wait lasts until that
  // much (or a read's worth) is there, and the deadline still holds.
  const size_t have = body_.size() - bodyStart_;
  if (have < length) {
    socket_.SetReadLowWater(std::min(length - have, kReadBytes));
  }
  Got got = Got::kOk;
  while (got == Got::kOk && body_.size() - bodyStart_ < length) {
    got = BodyMore(error);
  }
  if (have < length) socket_.SetReadLowWater(1);
  if (got != Got::kOk) return Got::kFailed;
  data = body_.data() + bodyStart_;
  size = length;
  bodyStart_ += length;
  return Got::kOk;
}

// A picture not announced: up to the line of the next boundary, within the
// bound.
HttpMjpegSource::Got HttpMjpegSource::ReadUpToBoundary(const uint8_t*& data,
                                                       size_t& size,
                                                       std::string& error) {
  const std::string following = "\n" + boundary_;
  size_t at = 0;
  if (FindInBody(following, maxPicture_ + following.size() + 1, at, error) !=
      Got::kOk) {
    return Got::kFailed;
  }
  if (at > bodyStart_ && body_[at - 1] == '\r') --at;
  data = body_.data() + bodyStart_;
  size = at - bodyStart_;
  bodyStart_ = at;
  return Got::kOk;
}

// The next picture's bytes: the single picture, or the stream's next one.
HttpMjpegSource::Got HttpMjpegSource::TakePicture(const uint8_t*& data,
                                                  size_t& size,
                                                  std::string& error) {
  if (singlePicture_ == std::string::npos) {
    return NextPicture(data, size, error);
  }
  while (body_.size() - bodyStart_ < singlePicture_) {
    if (BodyMore(error) != Got::kOk) return Got::kFailed;
  }
  data = body_.data() + bodyStart_;
  size = singlePicture_;
  pictureRead_ = true;
  return Got::kOk;
}

ReadResult HttpMjpegSource::Read(uint8_t* frame, std::string& error) {
  size_t size = 0;
  return ReadPicture(frame, 0, size, error);
}

ReadResult HttpMjpegSource::ReadPicture(uint8_t* out, size_t capacity,
                                        size_t& size, std::string& error) {
  size = 0;
  lastJpeg_ = {};
  if (!socket_.IsOpen()) {
    error = "not open";
    return ReadResult::kFailed;
  }
  deadlineUs_ = limits_.now() + limits_.pictureUs;
  timeoutText_ = "no picture for " + Seconds(limits_.pictureUs);
  if (singlePicture_ != std::string::npos && pictureRead_) {
    error = "a single picture";
    return ReadResult::kEnd;
  }
  for (;;) {
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (TakePicture(data, bytes, error) != Got::kOk) return ReadResult::kFailed;
    // A picture that fits is handed on whole, to be decoded only if taken.
    const bool handOn = bytes <= capacity;
    const auto decoded = handOn
                             ? jpeg_.Check(data, bytes, width_, height_)
                             : jpeg_.Decode(data, bytes, out, width_, height_);
    if (decoded == JpegDecoder::Result::kDecoded) {
      if (handOn) {
        std::memcpy(out, data, bytes);
        size = bytes;
      } else {
        lastJpeg_ = {data, bytes};
      }
      return ReadResult::kFrame;
    }
    if (decoded == JpegDecoder::Result::kOtherSize) {
      otherReader_ = true;  // swscale brings it to the frame's size
      error = "pictures of a size libjpeg cannot scale to the frame";
      return ReadResult::kFailed;
    }
    // Not a picture: skipped, within the time limit, which then names the
    // decoder's reason.
    timeoutText_ =
        std::string("the camera sends JPEGs that cannot be decoded (") +
        jpeg_.LastError() + ")";
    if (pictureRead_ || limits_.now() >= deadlineUs_) {
      error = timeoutText_;
      return ReadResult::kFailed;
    }
  }
}

}  // namespace lensmod
