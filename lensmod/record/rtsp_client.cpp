/*
 * Opens a camera's RTSP session over one TCP connection and hands its video packets to a callback.
 * Open must succeed first: it connects, then sends DESCRIBE, SETUP and PLAY in that order, each
 * step needing an address or a session learned from the one before. After that the caller keeps
 * calling Receive, which also sends the keep-alives. Answers and interleaved packets share one
 * fixed buffer, `in_`, whose first `have_` bytes are unread; consumers take whole messages off its
 * front and Fill appends behind them. Each wait is bounded by a deadline and the stop flag.
 */
#include "lensmod/record/rtsp_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <random>

#include "lensmod/ffmpeg/ffmpeg_api.h"
#include "text/ascii_text.h"

namespace lensmod {
namespace {

// A camera silent for this long counts as lost.
constexpr int64_t kSilenceLimitUs = 5'000'000;
// Room for several interleaved packets of up to 64 KB each.
constexpr size_t kBufferBytes = 256 << 10;
// A read waits for this much once the stream plays: a few wake-ups a
// picture, not one per packet. A static scene from a camera's "smart"
// codec (a few kbit/s) still fills it well within the 5 s of silence.
constexpr size_t kReadLowWater = 4 << 10;
// Session timeout when the camera names none (RTSP's default).
constexpr int64_t kDefaultSessionUs = 60'000'000;

using oculix::text::AsciiLower;

// A line or header value without blanks, nor the CR of a CRLF.
std::string Trim(std::string_view text) {
  return std::string(oculix::text::TrimBlanks(text, " \t\r"));
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // The bounds check needs two characters after the percent sign, so a trailing "%" or "%4" is
    // copied as it stands. "a%40b" becomes "a@b".
    if (text[i] == '%' && i + 2 < text.size() &&
        std::sscanf(text.substr(i + 1, 2).c_str(), "%2x", &value) == 1) {
      out += static_cast<char>(value);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Lower-case hex, the form in which Digest hashes are both sent and hashed again.
std::string Md5Hex(const std::string& text) {
  uint8_t digest[16];
  Ff().av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()),
                  text.size());
  char hex[33];
  // Each round writes two digits and a terminator that the next round overwrites; the last one
  // lands in hex[32], which is why the array has 33 bytes.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return std::string(hex, 32);
}

void AppendBase64Nal(const std::string& encoded, std::vector<uint8_t>& out) {
  if (encoded.empty()) return;
  // Base64 decodes to about three quarters of its length, so a buffer of the encoded size is large
  // enough. Text that fails to decode adds nothing, not even a start code.
  std::vector<uint8_t> nal(encoded.size());
  const int size = Ff().av_base64_decode(nal.data(), encoded.c_str(),
                                         static_cast<int>(nal.size()));
  if (size <= 0) return;
  out.insert(out.end(), {0, 0, 0, 1});
  out.insert(out.end(), nal.begin(), nal.begin() + size);
}

// The parts of an rtsp://[user[:password]@]host[:port][/path] address.
struct RtspAddress {
  std::string user;
  std::string password;
  std::string host;
  std::string port = "554";
  std::string uri;  // the address without the login
};

// "host", "host:port", "[address]" or "[address]:port".
void SplitHostPort(const std::string& authority, RtspAddress& address) {
  address.host = authority;
  // A colon counts as the port's only after the closing bracket, because an IPv6 address has
  // colons of its own. "cam:8554" gives host "cam" and port "8554"; a bracketed address without a
  // port keeps "554".
  const size_t close = authority.find(']');
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos &&
      (close == std::string::npos || colon > close)) {
    address.host = authority.substr(0, colon);
    // "host:" is the default port, as in any URL.
    if (colon + 1 < authority.size())
      address.port = authority.substr(colon + 1);
  }
  if (address.host.size() > 1 && address.host.front() == '[') {
    // Drops both brackets, which belong to the URL's notation and not to the host that the socket
    // connects to.
    address.host = address.host.substr(1, address.host.size() - 2);
  }
}

// An address that starts with "rtsp://", in its parts.
RtspAddress ParseRtspAddress(const std::string& url) {
  RtspAddress address;
  const size_t pathAt = url.find('/', 7);
  std::string authority = url.substr(
      7, pathAt == std::string::npos ? std::string::npos : pathAt - 7);
  const std::string path =
      pathAt == std::string::npos ? "/" : url.substr(pathAt);
  // The last "@" ends the login, while the first colon inside it ends the user: "me:a:b@c@cam"
  // gives user "me", password "a:b@c" and host "cam".
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    const std::string login = authority.substr(0, at);
    const size_t colon = login.find(':');
    address.user = PercentDecoded(login.substr(0, colon));
    if (colon != std::string::npos) {
      address.password = PercentDecoded(login.substr(colon + 1));
    }
    authority = authority.substr(at + 1);
  }
  SplitHostPort(authority, address);
  // Built from what is left after the login was cut off, so the password never goes out in a
  // request line. A port stays in as it was written.
  address.uri = "rtsp://" + authority + path;
  return address;
}

// A media line ("m=video 0 RTP/AVP 96"): whether it starts a video
// section, whose payload type then goes into `video`.
bool StartsVideo(const std::string& line, RtspVideo& video) {
  if (line.rfind("m=video", 0) != 0) return false;
  int type = 0;
  // Skips the port and the transport and takes the first payload type listed, 96 in the example
  // above. The line starts a video section even when no number can be read; `video` then keeps its
  // earlier type.
  if (std::sscanf(line.c_str(), "m=video %*s %*s %d", &type) == 1) {
    video.payloadType = type;
  }
  return true;
}

// An attribute line of a video section: its format line into `fmtp`, its
// address into `control`; true when it maps the payload to H.264 or H.265,
// whose codec then goes into `video`.
bool TakeVideoAttribute(const std::string& line, RtspVideo& video,
                        std::string& control, std::string& fmtp) {
  if (line.rfind("a=rtpmap:", 0) == 0) {
    // "a=rtpmap:96 H264/90000" leaves "h264/90000". Matching with the slash keeps out encodings
    // whose names merely begin with "h264", such as "h264-svc/90000".
    const std::string name = AsciiLower(line.substr(line.find(' ') + 1));
    if (name.rfind("h264/", 0) == 0) {
      video.codec = NalCodec::kH264;
      return true;
    }
    if (name.rfind("h265/", 0) == 0) {
      video.codec = NalCodec::kH265;
      return true;
    }
  } else if (line.rfind("a=fmtp:", 0) == 0) {
    fmtp = line;
  } else if (line.rfind("a=control:", 0) == 0) {
    control = line.substr(10);
  }
  return false;
}

// The description's lines up to the end of the first H.264 or H.265 video
// section: its payload type and codec into `video`, its address into
// `control`, its format line into `fmtp`. False when there is none.
bool ReadVideoSection(const std::string& sdp, RtspVideo& video,
                      std::string& control, std::string& fmtp) {
  bool inVideo = false;
  bool found = false;
  size_t start = 0;
  while (start < sdp.size()) {
    size_t end = sdp.find('\n', start);
    if (end == std::string::npos) end = sdp.size();
    const std::string line = Trim(sdp.substr(start, end - start));
    start = end + 1;
    if (line.rfind("m=", 0) == 0) {
      // A section is left only at the next media line, not as soon as its codec is known, because
      // its format and control lines may follow the codec's.
      if (found) break;
      inVideo = StartsVideo(line, video);
      // An address found in an earlier, unsuitable section must not be used for this one. Control
      // lines before the first media line are not read at all, as `inVideo` is still false.
      control.clear();
    } else if (inVideo && TakeVideoAttribute(line, video, control, fmtp)) {
      found = true;
    }
  }
  return found;
}

// The parameter sets that a video's format line carries, in Annex B.
std::vector<uint8_t> ParameterSets(NalCodec codec, const std::string& fmtp) {
  std::vector<uint8_t> sets;
  // The value ends at a semicolon or blank but not at a comma, since H.264 puts several sets in
  // one field, separated by commas.
  const auto field = [&fmtp](const std::string& name) {
    return HeaderParameter(fmtp, name, "; ");
  };
  if (codec == NalCodec::kH264) {
    const std::string encoded = field("sprop-parameter-sets");
    size_t from = 0;
    // The bound includes the end so that the last piece, which has no comma after it, is taken
    // too; `from` then becomes size + 1 and the loop ends. A missing field makes one empty piece,
    // which AppendBase64Nal ignores.
    while (from <= encoded.size()) {
      size_t comma = encoded.find(',', from);
      if (comma == std::string::npos) comma = encoded.size();
      AppendBase64Nal(encoded.substr(from, comma - from), sets);
      from = comma + 1;
    }
  } else {
    for (const char* name : {"sprop-vps", "sprop-sps", "sprop-pps"}) {
      AppendBase64Nal(field(name), sets);
    }
  }
  return sets;
}

}  // namespace

// Finds `name` in any case and returns its value, without quotes, or an empty string when it is
// absent. The search runs on a lower-case copy of the same length, but the value is cut from
// `header` itself: nonces and Base64 would be ruined by a change of case.
std::string HeaderParameter(const std::string& header, const std::string& name,
                            const char* ends) {
  const std::string lower = AsciiLower(header);
  const std::string key = AsciiLower(name) + "=";
  size_t at = 0;
  while ((at = lower.find(key, at)) != std::string::npos) {
    // The name has to start the text or follow a separator; otherwise looking for "nonce" would
    // also hit the end of "cnonce=".
    if (at == 0 || std::strchr(" ,;", lower[at - 1]) != nullptr) break;
    at += key.size();
  }
  if (at == std::string::npos) return "";
  at += key.size();
  // Inside quotes the characters of `ends` are ordinary text, so a realm such as "front door,
  // east" comes back whole.
  if (at < header.size() && header[at] == '"') {
    const size_t end = header.find('"', at + 1);
    return header.substr(
        at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  const size_t end = header.find_first_of(ends, at);
  return header.substr(at,
                       end == std::string::npos ? std::string::npos : end - at);
}

// The buffer gets its full size here and is not grown later, so `have_` alone tells how much of it
// is in use.
RtspClient::RtspClient(const std::atomic<bool>& stop)
    : stop_(stop), in_(kBufferBytes) {}

// May send a TEARDOWN, and so can wait for the camera as long as a write is allowed to.
RtspClient::~RtspClient() { Close(); }

// May be called again on a used client: the old session is closed first. The steps stop at the
// first failure, whose text is in `error`; nothing is closed here then, which is left to the next
// Open or Close.
bool RtspClient::Open(const std::string& url, std::string& error) {
  Close();
  if (AsciiLower(url.substr(0, 7)) != "rtsp://") {
    error =
        "not an rtsp:// address (LENSMOD_RECORD takes a camera's RTSP stream)";
    return false;
  }
  const RtspAddress address = ParseRtspAddress(url);
  user_ = address.user;
  password_ = address.password;
  uri_ = address.uri;
  std::string base;
  std::string control;
  return Connect(address.host, address.port, error) &&
         Describe(base, control, error) && Setup(control, error) &&
         Play(base, error);
}

// A new session's connection to the camera.
bool RtspClient::Connect(const std::string& host, const std::string& port,
                         std::string& error) {
  // A challenge and a session belong to the connection that brought them. Left in place, they
  // would put an old nonce and session into the new camera's first requests.
  challenge_.clear();
  session_.clear();
  cseq_ = 0;
  have_ = 0;
  playing_ = false;
  deadlineUs_ = SteadyNowUs() + kSilenceLimitUs;
  const CameraSocket::Status connected =
      socket_.Connect(host, port, {stop_, deadlineUs_}, error);
  if (connected != CameraSocket::Status::kOk) {
    if (connected == CameraSocket::Status::kTimedOut) {
      error = "no answer for 5 seconds";
    }
    if (connected == CameraSocket::Status::kStopped) error = "stopped";
    return false;
  }
  // Answers are often shorter than the low-water mark used while playing, and a read would then
  // wait for bytes that do not come. Play raises the mark again once its answer is in.
  socket_.SetReadLowWater(1);
  return true;
}

// DESCRIBE: the video, from the session description, the address to set
// it up at (`control`) and the one the description's addresses are
// relative to (`base`), which plays the session.
bool RtspClient::Describe(std::string& base, std::string& control,
                          std::string& error) {
  Response response;
  if (!Request("DESCRIBE", uri_, "Accept: application/sdp\r\n", response,
               error)) {
    return false;
  }
  base = uri_;
  // The first non-empty header wins, in this order, with the requested address as the fallback.
  // The names are in lower case because ReadResponse stores them so.
  for (const char* name : {"content-base", "content-location"}) {
    auto found = response.headers.find(name);
    if (found != response.headers.end() && !found->second.empty()) {
      base = found->second;
      break;
    }
  }
  return ParseVideoDescription(response.body, base, video_, control, error);
}

// SETUP of the video, interleaved over TCP: the session, how long it lasts
// unless kept alive, and the channel its RTP packets come on.
bool RtspClient::Setup(const std::string& control, std::string& error) {
  Response response;
  if (!Request("SETUP", control,
               "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", response,
               error)) {
    return false;
  }
  const std::string session = response.headers["session"];
  // "1234;timeout=30" gives session "1234" and 30,000,000 µs, hence a keep-alive every 15 seconds.
  // From here on Send names the session in each request, PLAY being the first.
  session_ = Trim(session.substr(0, session.find(';')));
  const std::string timeout = HeaderParameter(session, "timeout", "; ");
  keepAliveUs_ = kDefaultSessionUs;
  if (!timeout.empty() && std::atoi(timeout.c_str()) > 0) {
    keepAliveUs_ = int64_t(std::atoi(timeout.c_str())) * 1'000'000;
  }
  const std::string transport = response.headers["transport"];
  const std::string interleaved =
      HeaderParameter(transport, "interleaved", "; ");
  // The camera may choose other channels than those asked for: "2-3" is read up to the dash and
  // gives 2. Without an answer on this, the requested channel 0 is assumed.
  rtpChannel_ = interleaved.empty() ? 0 : std::atoi(interleaved.c_str());
  return true;
}

// PLAY of the session at `base`, which the keep-alives and the TEARDOWN
// then name too.
bool RtspClient::Play(const std::string& base, std::string& error) {
  Response response;
  if (!Request("PLAY", base, "Range: npt=0.000-\r\n", response, error)) {
    return false;
  }
  // Changed only after success, and `playing_` with it: that flag lets Close send a TEARDOWN and
  // changes Fill's message for silence. Packets that arrived right behind the answer are still in
  // the buffer, where Receive finds them.
  uri_ = base;
  playing_ = true;
  nextKeepAliveUs_ = SteadyNowUs() + keepAliveUs_ / 2;
  socket_.SetReadLowWater(kReadLowWater);
  return true;
}

bool ParseVideoDescription(const std::string& sdp, const std::string& base,
                           RtspVideo& video, std::string& control,
                           std::string& error) {
  std::string fmtp;
  if (!ReadVideoSection(sdp, video, control, fmtp)) {
    error = "the camera offers no H.264 or H.265 video";
    return false;
  }
  video.parameterSets = ParameterSets(video.codec, fmtp);
  // The control address may be absent or "*", both meaning the base itself, a full address, which
  // is kept, or a relative one: "trackID=1" on a base ending in "/live" gives "/live/trackID=1". A
  // slash is put in only where the base lacks one.
  if (control.empty() || control == "*") {
    control = base;
  } else if (AsciiLower(control.substr(0, 7)) != "rtsp://") {
    control = base + (base.empty() || base.back() == '/' ? "" : "/") + control;
  }
  return true;
}

// The header line for one request, or nothing until a 401 has brought a challenge and if there is
// no user. The Digest hash covers the method and address, so a header can't be reused for another
// request, and `uri` has to equal the one in the request line.
std::string RtspClient::Authorization(const std::string& method,
                                      const std::string& uri) const {
  if (challenge_.empty() || user_.empty()) return "";
  if (AsciiLower(challenge_).rfind("digest", 0) != 0) {
    const std::string login = user_ + ":" + password_;
    // The macro's size includes the terminator, which the string built from `encoded` below relies
    // on: a login of 9 bytes takes 12 characters and one more.
    std::vector<char> encoded(AV_BASE64_SIZE(login.size()));
    Ff().av_base64_encode(encoded.data(), static_cast<int>(encoded.size()),
                          reinterpret_cast<const uint8_t*>(login.data()),
                          static_cast<int>(login.size()));
    return "Authorization: Basic " + std::string(encoded.data()) + "\r\n";
  }
  const std::string realm = HeaderParameter(challenge_, "realm", ", ");
  const std::string nonce = HeaderParameter(challenge_, "nonce", ", ");
  const std::string opaque = HeaderParameter(challenge_, "opaque", ", ");
  const std::string qop = HeaderParameter(challenge_, "qop", ", ");
  const std::string ha1 = Md5Hex(user_ + ":" + realm + ":" + password_);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  std::string header = "Authorization: Digest username=\"" + user_ +
                       "\", realm=\"" + realm + "\", nonce=\"" + nonce +
                       "\", uri=\"" + uri + "\"";
  // The camera may offer a list such as "auth,auth-int", hence a search and not a comparison.
  // Without a qop the older, shorter hash is sent, which has neither count nor cnonce.
  if (AsciiLower(qop).find("auth") != std::string::npos) {
    char cnonce[17];
    // Two 32-bit random numbers make 16 hex digits, which with the terminator fill the 17 bytes.
    std::snprintf(cnonce, sizeof cnonce, "%016llx",
                  static_cast<unsigned long long>(std::random_device{}())
                          << 32 |
                      std::random_device{}());
    const std::string count = "00000001";
    header += ", qop=auth, nc=" + count + ", cnonce=\"" + cnonce +
              "\", response=\"" +
              Md5Hex(ha1 + ":" + nonce + ":" + count + ":" + cnonce +
                     ":auth:" + ha2) +
              "\"";
  } else {
    header += ", response=\"" + Md5Hex(ha1 + ":" + nonce + ":" + ha2) + "\"";
  }
  if (!opaque.empty()) header += ", opaque=\"" + opaque + "\"";
  return header + "\r\n";
}

// Only writes; Request reads the answer, and a keep-alive's is left to Receive. Each line in
// `extra` must bring its own CRLF, because the blank line that ends the request follows at once.
bool RtspClient::Send(const std::string& method, const std::string& uri,
                      const std::string& extra, std::string& error) {
  std::string request =
      method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) +
      "\r\nUser-Agent: Oculix\r\n" + Authorization(method, uri) + extra;
  if (!session_.empty()) request += "Session: " + session_ + "\r\n";
  request += "\r\n";
  const CameraSocket::Status sent =
      socket_.Write(request.data(), request.size(),
                    {stop_, SteadyNowUs() + kSilenceLimitUs}, error);
  if (sent == CameraSocket::Status::kStopped) error = "stopped";
  if (sent == CameraSocket::Status::kTimedOut)
    error = "no answer for 5 seconds";
  return sent == CameraSocket::Status::kOk;
}

bool RtspClient::Request(const std::string& method, const std::string& uri,
                         const std::string& extra, Response& response,
                         std::string& error) {
  // The second attempt is only for a 401 when there is a user: the first answer brings the
  // challenge, and Send then adds the login. The challenge is kept, so later requests carry the
  // login at once, and a 401 to one of those replaces it in the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    deadlineUs_ = SteadyNowUs() + kSilenceLimitUs;
    if (!Send(method, uri, extra, error) || !ReadResponse(response, error)) {
      return false;
    }
    if (response.status == 401 && attempt == 0 && !user_.empty()) {
      challenge_ = response.headers["www-authenticate"];
      continue;
    }
    break;
  }
  if (response.status == 401) {
    error = user_.empty() ? "the camera answered 401 Unauthorized: it wants "
                            "a user and password in the address"
                          : "the camera answered 401 Unauthorized: check "
                            "the user and password in the address";
    return false;
  }
  if (response.status != 200) {
    error = "the camera answered " + std::to_string(response.status) + " to " +
            method;
    return false;
  }
  return true;
}

// Appends what one read brings, at least as much as the low-water mark unless the wait ends early.
// It doesn't renew `deadlineUs_`: the caller's 5 seconds cover a whole answer or packet, however
// many reads that takes.
bool RtspClient::Fill(std::string& error) {
  // The callers remove complete messages before they read on, so a full buffer holds one that
  // can't be completed. An interleaved packet has at most 4 + 65,535 bytes and always fits.
  if (have_ == in_.size()) {
    error = "the camera sent a message larger than " +
            std::to_string(in_.size()) + " bytes";
    return false;
  }
  size_t got = 0;
  const CameraSocket::Status read = socket_.Read(
      in_.data() + have_, in_.size() - have_, got, {stop_, deadlineUs_}, error);
  switch (read) {
    case CameraSocket::Status::kOk:
      have_ += got;
      return true;
    case CameraSocket::Status::kStopped:
      error = "stopped";
      return false;
    case CameraSocket::Status::kTimedOut:
      error = playing_ ? "no picture for 5 seconds" : "no answer for 5 seconds";
      return false;
    case CameraSocket::Status::kClosed:
      error = "the camera closed the connection";
      return false;
    case CameraSocket::Status::kFailed:
      // The socket has already put its reason into `error`.
      return false;
  }
  return false;
}

bool RtspClient::ReadResponse(Response& response, std::string& error) {
  for (;;) {
    // Interleaved packets that come before the answer are skipped.
    while (have_ >= 4 && in_[0] == '$') {
      // Four bytes of header, the last two being the payload's length, high byte first: 0x01 0x02
      // is 258, so the packet takes 262 bytes.
      const size_t frame = 4 + size_t(in_[2] << 8 | in_[3]);
      if (have_ < frame) break;
      std::memmove(in_.data(), in_.data() + frame, have_ - frame);
      have_ -= frame;
    }
    const char* text = reinterpret_cast<const char*>(in_.data());
    const std::string_view view(text, have_);
    const size_t headEnd = view.find("\r\n\r\n");
    // A packet that has arrived only in part may contain a blank line by chance; the test for "$"
    // keeps it from being read as an answer.
    if (headEnd != std::string_view::npos && in_[0] != '$') {
      // Clears what the attempt before a 401 left, so that its headers don't mix with the new
      // ones.
      response = Response{};
      const std::string head(text, headEnd);
      if (std::sscanf(head.c_str(), "RTSP/%*d.%*d %d", &response.status) != 1) {
        error = "the camera's answer is not RTSP";
        return false;
      }
      // `line` is at the CRLF before each header, the first being the one after the status line.
      // `head` ends without a CRLF, so the last header is the one with no `next`. When a name is
      // repeated, its last value stays.
      size_t line = head.find("\r\n");
      while (line != std::string::npos) {
        const size_t next = head.find("\r\n", line + 2);
        const std::string header =
            head.substr(line + 2, next == std::string::npos ? std::string::npos
                                                            : next - line - 2);
        const size_t colon = header.find(':');
        if (colon != std::string::npos) {
          response.headers[AsciiLower(Trim(header.substr(0, colon)))] =
              Trim(header.substr(colon + 1));
        }
        line = next;
      }
      // A missing header is an empty string here and counts as 0, as does a negative number.
      const size_t bodyBytes = size_t(
          std::max(0, std::atoi(response.headers["content-length"].c_str())));
      const size_t total = headEnd + 4 + bodyBytes;
      if (total > in_.size()) {
        error = "the camera's answer is too large";
        return false;
      }
      // Until the body is complete nothing is consumed, and the head is parsed again after the
      // next read.
      if (have_ >= total) {
        response.body.assign(text + headEnd + 4, bodyBytes);
        // Bytes behind the answer may be the first packets of the stream and move to the front.
        // The ranges can overlap, which memcpy doesn't allow.
        std::memmove(in_.data(), in_.data() + total, have_ - total);
        have_ -= total;
        return true;
      }
    }
    if (!Fill(error)) return false;
  }
}

void RtspClient::KeepAlive() {
  const int64_t now = SteadyNowUs();
  if (now < nextKeepAliveUs_) return;
  // Half the timeout leaves room for a late call. It is set before sending, so a failed send isn't
  // repeated on each pass of Receive; its error is dropped, and a lost connection is left for a
  // read to report.
  nextKeepAliveUs_ = now + keepAliveUs_ / 2;
  // Its answer arrives among the packets and is passed over there.
  std::string ignored;
  Send(keepAliveMethod_, uri_, "", ignored);
}

// Hands over every complete video packet in the buffer, and reads from the socket only if there
// was none. The spans point into `in_` and hold only during the callback, as the bytes are moved
// afterwards. Returns true after at least one video packet.
bool RtspClient::Receive(
    const std::function<void(std::span<const uint8_t>)>& packet,
    std::string& error) {
  // Set once per call: packets on other channels and keep-alive answers don't extend it, so a
  // camera that sends only those still counts as silent.
  deadlineUs_ = SteadyNowUs() + kSilenceLimitUs;
  for (;;) {
    bool video = false;
    size_t at = 0;
    while (at < have_) {
      if (in_[at] == '$') {
        if (have_ - at < 4) break;
        const size_t size = size_t(in_[at + 2] << 8 | in_[at + 3]);
        if (have_ - at < 4 + size) break;
        // Packets of other channels, such as the RTCP one, are stepped over by their length.
        if (in_[at + 1] == rtpChannel_) {
          packet(std::span<const uint8_t>(in_.data() + at + 4, size));
          video = true;
        }
        at += 4 + size;
        continue;
      }
      // An RTSP message (the answer to a keep-alive): up to its blank
      // line and body.
      const std::string_view rest(
          reinterpret_cast<const char*>(in_.data()) + at, have_ - at);
      const size_t headEnd = rest.find("\r\n\r\n");
      if (headEnd == std::string_view::npos) {
        // Bytes that start nothing known: skipped up to the next packet.
        const size_t dollar = rest.find('$');
        // Without a "$", fewer than 4096 bytes may be the start of an answer still arriving, so
        // they are kept for the next read; from 4096 on they are dropped. A "$" found here is
        // never at position 0, which was tested above, so each round moves ahead.
        if (dollar == std::string_view::npos && rest.size() < 4096) break;
        at += dollar == std::string_view::npos ? rest.size() : dollar;
        continue;
      }
      size_t body = 0;
      const std::string head = AsciiLower(std::string(rest.substr(0, headEnd)));
      const size_t length = head.find("content-length:");
      if (length != std::string::npos) {
        // 15 is the length of "content-length:"; atoi skips the blank after it.
        body = size_t(std::max(0, std::atoi(head.c_str() + length + 15)));
      }
      // The body isn't all there yet: the message stays, and the next pass starts at its head
      // again.
      if (rest.size() < headEnd + 4 + body) break;
      at += headEnd + 4 + body;
    }
    // What remains is an incomplete message. At the front of the buffer it has the most room to be
    // completed.
    std::memmove(in_.data(), in_.data() + at, have_ - at);
    have_ -= at;
    KeepAlive();
    // Comes before Fill so that packets already handed over don't wait for another blocking read.
    if (video) return true;
    if (!Fill(error)) return false;
  }
}

void RtspClient::Close() {
  // Only a session that plays is torn down, and not after a stop, when closing shouldn't wait for
  // the camera. The TEARDOWN's answer isn't read. A second call sends nothing, as `playing_` is
  // false by then.
  if (socket_.IsOpen() && playing_ && !stop_.load()) {
    std::string ignored;
    Send("TEARDOWN", uri_, "", ignored);
  }
  playing_ = false;
  socket_.Close();
  // Unread bytes belong to the closed connection and would be taken for the start of the next
  // one's answers.
  have_ = 0;
}

}  // namespace lensmod
