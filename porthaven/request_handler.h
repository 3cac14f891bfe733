// Answers one HTTP request with a file of the served folder: GET and HEAD
// only, digest authentication while a password file exists, validators and
// 304s, byte ranges, and nothing outside the folder. Knows nothing of the web
// server library: the server turns its requests into a `Request` and sends the
// `Reply`.
//
// Answer is called on the server's threads, concurrently.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "porthaven/digest_auth.h"
#include "porthaven/guess_brake.h"
#include "porthaven/live_feed.h"
#include "porthaven/password_book.h"
#include "porthaven/served_file.h"

namespace porthaven {

// The realm of digest authentication; the password file's lines name it.
inline constexpr const char* kRealm = "Porthaven";

struct Request {
  std::string method;
  std::string target;  // as on the request line, undecoded
  std::string client;  // the client's address
  bool hasBody = false;
  // Headers that frame the request in more than one way (see
  // request_framing.h): refused, as the server and a proxy in front of it
  // could read different requests from the same bytes.
  bool ambiguous = false;
  // The value of a request header, or null.
  std::function<const char*(const char* name)> header;
};

struct Reply {
  int status = 500;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body is `fileLength` bytes of this file from
  // `fileOffset` on (`body` is unused).
  std::unique_ptr<ServedFile> file;
  std::uint64_t fileOffset = 0;
  std::uint64_t fileLength = 0;
  // When set, the body is this live stream (`body` is unused).
  LiveFeed* live = nullptr;
  bool closeConnection = false;
};

class RequestHandler {
 public:
  using Log = std::function<void(const std::string& line)>;
  using Clock = std::function<std::uint64_t()>;    // milliseconds
  using WallClock = std::function<std::time_t()>;  // seconds since the epoch

  // `root`: real path of the served folder, no trailing '/'.
  // `passwordFile`: where the password file is (it may be absent).
  // `secret`: random bytes of this run, for the nonces.
  // `log`: for what the operator may want to read later.
  // `wallClock`: the date, for the files' Last-Modified (default: the
  // system's).
  RequestHandler(std::string root, const std::string& passwordFile,
                 const std::string& secret, Clock clock, Log log,
                 WallClock wallClock = nullptr);

  Reply Answer(const Request& request);

  // Serves `feed` as /live.mjpg, behind the same passwords as the files.
  // Before the server starts; the feed must outlive the handler's use.
  void ServeLive(LiveFeed* feed) { live_ = feed; }

 private:
  // Null when the request may go on; otherwise the refusal.
  std::unique_ptr<Reply> Authenticate(const Request& request);
  // The answer for the path of an authenticated GET or HEAD: the live
  // stream, or a file of the folder.
  Reply AnswerPath(const Request& request, const std::string& decodedPath);
  // The answer with the opened `file`, named `relative` in the folder.
  Reply AnswerFile(const Request& request, std::unique_ptr<ServedFile> file,
                   const std::string& relative);

  const std::string root_;
  PasswordBook passwords_;
  DigestGuard digest_;
  GuessBrake brake_;
  const Log log_;
  const WallClock wallClock_;
  LiveFeed* live_ = nullptr;
};

}  // namespace porthaven
