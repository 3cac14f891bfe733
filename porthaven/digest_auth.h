// HTTP digest authentication (RFC 7616) for one realm: the challenges the
// server sends and the check of a client's Authorization header.
//
// Nonces are made by the server, carry their time of issue and a MAC under
// a secret of this run, and expire after a few minutes (the client is then
// told stale=true and retries without asking the user). Each nonce's count
// must grow: a count seen before is refused, so a captured header cannot
// be sent again. The digest's uri must be the request's own target, so a
// header captured for one file fetches no other. qop=auth only; MD5 and,
// when every user has its hash, SHA-256.
//
// Thread-safe. Time comes from the given clock (milliseconds, any origin).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "porthaven/password_book.h"

namespace porthaven {

class DigestGuard {
 public:
  using Clock = std::function<std::uint64_t()>;

  // How long a nonce is taken, in milliseconds.
  static constexpr std::uint64_t kNonceLifetimeMs = 5 * 60 * 1000;
  // Nonces remembered at most; the oldest are forgotten first (their
  // holders are told stale=true).
  static constexpr std::size_t kMaxNonces = 8192;

  // `secret`: random bytes of this run, the key of the nonces' MAC.
  DigestGuard(std::string realm, Clock clock, std::string secret);

  enum class Verdict {
    kGranted,
    kNoCredentials,  // no digest Authorization header
    kMalformed,      // not a usable digest for this request (wrong uri...)
    kWrongPassword,  // unknown user or wrong response: a guess
    kStale,          // right password, but an expired or unknown nonce or
                     // a count already used
  };
  Verdict Check(const std::string& method, const std::string& target,
                const char* authorization, const Passwords& passwords);

  // The WWW-Authenticate header values for a 401, preferred first, all with
  // one new nonce.
  std::vector<std::string> Challenges(bool stale, bool offerSha256);

 private:
  struct Nonce {
    std::uint64_t issued = 0;
    std::uint64_t highestCount = 0;
    std::uint64_t seenBelow = 0;  // bit i: count highestCount-1-i was used
  };
  std::string Mac(const std::string& body) const;
  // True when `count` was not used with this nonce; records it.
  static bool TakeCount(Nonce& nonce, std::uint64_t count);

  const std::string realm_;
  const Clock clock_;
  const std::string secret_;
  const std::string opaque_;
  std::mutex mutex_;
  std::uint64_t serial_ = 0;
  std::unordered_map<std::string, Nonce> nonces_;
  std::deque<std::string> issueOrder_;
};

}  // namespace porthaven
