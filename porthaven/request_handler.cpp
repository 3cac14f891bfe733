/*
 * Turns a request into a Reply that describes the answer; the file or live stream is only attached
 * here, not sent. Answer runs the checks in a fixed order: framing, target, password, method and
 * body. AnswerPath then maps the path to the live stream or an opened file, and AnswerFile decides
 * between 304, 416, 206 and 200. The refusing helpers return null to let a request go on, so the
 * first reply that is not null ends the chain.
 */
#include "porthaven/request_handler.h"

#include <cstring>
#include <string>

#include "porthaven/byte_ranges.h"
#include "porthaven/live_stream.h"
#include "porthaven/request_path.h"
#include "porthaven/request_target.h"
#include "porthaven/validators.h"

namespace porthaven {
namespace {

// Browsers must ask again every time, and may use what they hold when the
// answer is 304; there is nothing a stale copy would be good for.
constexpr const char* kCacheControl = "no-cache";

const char* StatusText(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Content Too Large";
    case 416:
      return "Range Not Satisfiable";
    case 429:
      return "Too Many Requests";
    // A status without a case here reads as 500's text, so a new refusal needs its own line.
    default:
      return "Internal Server Error";
  }
}

const char* ContentType(const std::string& name) {
  static const struct {
    const char* ending;
    const char* type;
  } kTypes[] = {
      {".html", "text/html"},        {".htm", "text/html"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
      {".png", "image/png"},         {".gif", "image/gif"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},
      {".css", "text/css"},          {".js", "text/javascript"},
      {".json", "application/json"}, {".txt", "text/plain"},
      {".wav", "audio/wav"},         {".webm", "video/webm"},
      {".mp4", "video/mp4"},
  };
  for (const auto& entry : kTypes) {
    const std::size_t length = std::strlen(entry.ending);
    // The size check comes first because the subtraction is unsigned: for a name of 1 letter and
    // ".html", 1 - 5 would wrap to a huge position.
    if (name.size() >= length &&
        name.compare(name.size() - length, length, entry.ending) == 0) {
      return entry.type;
    }
  }
  // Together with nosniff this keeps a browser from guessing a type for an unknown ending.
  return "application/octet-stream";
}

// A short plain-text answer for refusals and errors.
std::unique_ptr<Reply> Status(int status) {
  auto reply = std::make_unique<Reply>();
  reply->status = status;
  // For 404 the body is "404 Not Found" and a newline.
  reply->body = std::to_string(status) + " " + StatusText(status) + "\n";
  reply->headers = {{"Content-Type", "text/plain; charset=utf-8"},
                    {"Cache-Control", kCacheControl},
                    {"X-Content-Type-Options", "nosniff"}};
  return reply;
}

// A refusal after which the connection ends: the rest of its bytes are not
// read as requests.
std::unique_ptr<Reply> Closing(int status) {
  auto reply = Status(status);
  reply->closeConnection = true;
  return reply;
}

std::unique_ptr<Reply> MethodNotAllowed() {
  auto reply = Status(405);
  reply->headers.emplace_back("Allow", "GET, HEAD");
  return reply;
}

// Null for a target naming a path; otherwise the refusal.
std::unique_ptr<Reply> RefuseTarget(const ParsedTarget& target,
                                    const std::string& method) {
  if (target.form == TargetForm::kBad) return Status(400);
  if (target.form == TargetForm::kAsterisk) {
    // "*" names the server itself, which has nothing to say about itself.
    if (method != "OPTIONS") return Status(400);
    // OPTIONS on "*" is a valid request, so it gets a 405 with the allowed methods instead of a
    // 400.
    return MethodNotAllowed();
  }
  return nullptr;
}

// Null for a GET or HEAD without a body; otherwise the refusal.
std::unique_ptr<Reply> RefuseMethodOrBody(const Request& request) {
  // The method is judged before the body, so a POST with a body gets 405 and not 413.
  if (request.method != "GET" && request.method != "HEAD") {
    return MethodNotAllowed();
  }
  // Nothing served takes a body; refusing one keeps the server from reading
  // whatever a client chooses to send.
  if (request.hasBody) return Closing(413);
  return nullptr;
}

// The part of the file that the request asks for, when its If-Range holds.
// Ranges apply to GET alone; HEAD describes the whole file.
RangeChoice RequestedRange(const Request& request, const FileVersion& version,
                           std::time_t now) {
  // Without a Range header, for HEAD, or when If-Range fails, this goes back as constructed and
  // the range is ignored.
  RangeChoice range;
  const char* rangeHeader =
      request.method == "GET" ? request.header("Range") : nullptr;
  if (rangeHeader != nullptr &&
      IfRangeHolds(request.header("If-Range"), version, now)) {
    range = ChooseRange(rangeHeader, version.size);
  }
  return range;
}

std::unique_ptr<Reply> Unsatisfiable(const RangeChoice& range,
                                     std::uint64_t size) {
  auto refused = Status(416);
  // Carries the file's size, so that the client can ask again for a range that fits.
  refused->headers.emplace_back("Content-Range", ContentRange(range, size));
  refused->headers.emplace_back("Accept-Ranges", "bytes");
  return refused;
}

// Shared by the 304, 206 and 200 answers, so the same version gets the same validators in each.
void AddValidators(Reply& reply, const FileVersion& version, std::time_t now) {
  reply.headers.emplace_back("Cache-Control", kCacheControl);
  reply.headers.emplace_back("ETag", EntityTag(version));
  // LastModified may give no date for a version at this moment; the header is then left out and
  // the entity tag stands alone.
  if (const auto date = LastModified(version, now)) {
    reply.headers.emplace_back("Last-Modified", HttpDate(*date));
  }
  reply.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

// The live stream: never cached, never a 304.
Reply LiveReply(LiveFeed& feed) {
  Reply reply;
  reply.status = 200;
  reply.headers = {{"Content-Type", LiveContentType()},
                   {"Cache-Control", "no-cache, no-store"},
                   {"X-Content-Type-Options", "nosniff"}};
  // A plain pointer, so the feed must outlive the reply.
  reply.live = &feed;
  return reply;
}

}  // namespace

// The password book and the digest guard get the same realm, the one SaveUser puts into lines and
// hashes; with different realms no stored hash could match. `clock` drives the digest guard and
// the brake, while the wall clock serves the file dates and falls back to the system time when
// none is given.
RequestHandler::RequestHandler(std::string root,
                               const std::string& passwordFile,
                               const std::string& secret, Clock clock, Log log,
                               WallClock wallClock)
    : root_(std::move(root)),
      passwords_(passwordFile, kRealm),
      digest_(kRealm, clock, secret),
      brake_(clock),
      log_(std::move(log)),
      wallClock_(wallClock ? std::move(wallClock)
                           : [] { return std::time(nullptr); }) {}

// Null lets the request pass; otherwise the reply refuses it. The password file is looked at on
// each call, so a change takes effect with the next request.
std::unique_ptr<Reply> RequestHandler::Authenticate(const Request& request) {
  bool changed = false;
  const auto passwords = passwords_.Current(&changed);
  // Logs once per change and not once per request.
  if (changed) {
    switch (passwords->state) {
      case Passwords::State::kOff:
        log_("the password file is gone: serving without passwords");
        break;
      case Passwords::State::kOn:
        log_("the password file changed: " +
             std::to_string(passwords->users.size()) + " user(s)");
        break;
      case Passwords::State::kUnreadable:
        log_("cannot read the password file: refusing every request");
        break;
    }
  }
  if (passwords->state == Passwords::State::kOff) return nullptr;
  if (passwords->state == Passwords::State::kUnreadable) return Status(500);

  const char* authorization = request.header("Authorization");
  // The brake applies only to requests that bring credentials, so a client without them still gets
  // its challenge. It comes before the check, so during the wait even the right password is not
  // tried.
  if (authorization != nullptr) {
    if (const std::uint64_t wait = brake_.WaitFor(request.client)) {
      auto reply = Status(429);
      reply->headers.emplace_back("Retry-After",
                                  std::to_string((wait + 999) / 1000));
      return reply;
    }
  }
  const DigestGuard::Verdict verdict =
      digest_.Check(request.method, request.target, authorization, *passwords);
  if (verdict == DigestGuard::Verdict::kGranted) {
    brake_.Right(request.client);
    return nullptr;
  }
  // Only a wrong password is reported to the brake; a stale or missing answer gets a new challenge
  // without counting as a guess.
  if (verdict == DigestGuard::Verdict::kWrongPassword) {
    const std::uint64_t wait = brake_.Wrong(request.client);
    if (wait > 0) {
      log_("wrong password from " + request.client + ": its next try waits " +
           std::to_string((wait + 999) / 1000) + " s");
    }
  }
  auto reply = Status(401);
  // The stale mark tells a browser that it can repeat the request with the new nonce without
  // asking the user again. Each challenge goes into a header of its own.
  for (std::string& challenge : digest_.Challenges(
           verdict == DigestGuard::Verdict::kStale, passwords->sha256ForAll)) {
    reply->headers.emplace_back("WWW-Authenticate", std::move(challenge));
  }
  return reply;
}

Reply RequestHandler::Answer(const Request& request) {
  // Must come first: when the end of the request is in doubt, the bytes that follow cannot be
  // taken as a new request, so the connection closes.
  if (request.ambiguous) return std::move(*Closing(400));
  const ParsedTarget target = ParseTarget(request.target);
  if (auto refused = RefuseTarget(target, request.method)) {
    return std::move(*refused);
  }
  // Comes before the path is looked at, so a client without a password gets the same refusal
  // whether or not a file exists.
  if (auto refused = Authenticate(request)) return std::move(*refused);
  if (auto refused = RefuseMethodOrBody(request)) return std::move(*refused);
  return AnswerPath(request, target.decodedPath);
}

Reply RequestHandler::AnswerPath(const Request& request,
                                 const std::string& decodedPath) {
  const MappedPath mapped = MapRequestPath(decodedPath);
  if (mapped.verdict == PathVerdict::kForbidden) return std::move(*Status(403));
  if (mapped.verdict == PathVerdict::kNotFound) return std::move(*Status(404));
  // With a feed set, the stream's name wins over a file of that name in the root; without one, it
  // is looked up like other names.
  if (live_ != nullptr && mapped.relative == kLiveStreamName) {
    return LiveReply(*live_);
  }
  auto file = std::make_unique<ServedFile>();
  switch (file->Open(root_, mapped.relative)) {
    case OpenOutcome::kOpened:
      break;
    // A folder is refused like a forbidden path; its contents are never listed.
    case OpenOutcome::kFolder:
    case OpenOutcome::kForbidden:
      return std::move(*Status(403));
    case OpenOutcome::kNotFound:
      return std::move(*Status(404));
  }
  return AnswerFile(request, std::move(file), mapped.relative);
}

Reply RequestHandler::AnswerFile(const Request& request,
                                 std::unique_ptr<ServedFile> file,
                                 const std::string& relative) {
  Reply reply;
  const FileVersion version = file->version();
  // Time and version are taken once, so the conditions, the range and the headers below all judge
  // the same state.
  const std::time_t now = wallClock_();
  // Goes before the range, as HTTP requires: a request with a matching If-None-Match and a Range
  // gets 304, not 206. The opened file is dropped and closed on return.
  if (IsNotModified(request.header("If-None-Match"),
                    request.header("If-Modified-Since"), version, now)) {
    reply.status = 304;
    AddValidators(reply, version, now);
    return reply;
  }
  const RangeChoice range = RequestedRange(request, version, now);
  if (range.kind == RangeChoice::Kind::kUnsatisfiable) {
    return std::move(*Unsatisfiable(range, version.size));
  }
  reply.headers.emplace_back("Content-Type", ContentType(relative));
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  AddValidators(reply, version, now);
  if (range.kind == RangeChoice::Kind::kPart) {
    reply.status = 206;
    reply.headers.emplace_back("Content-Range",
                               ContentRange(range, version.size));
    // For "bytes=200-299" of a 1000-byte file the offset is 200 and the length 100.
    reply.fileOffset = range.first;
    reply.fileLength = range.length;
  } else {
    reply.status = 200;
    // HEAD ends here too, with the full length that a GET would report.
    reply.fileLength = version.size;
  }
  // The part is read from this opened file, the version its validators
  // name, however often the name is replaced while it is sent.
  reply.file = std::move(file);
  return reply;
}

}  // namespace porthaven
