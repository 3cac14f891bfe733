// HTTP digest authentication (RFC 7616) for one realm: the challenges the
// server sends and the check of a client's Authorization header.
//
// Nonces are made by the server, carry their time of issue and a MAC under
// a key drawn at each start, and expire after a few minutes; making one
// stores nothing, so a flood of requests without a password costs no
// memory and pushes no browser's nonce out. A right password with a nonce
// that is past its time, from before a restart or otherwise not ours is
// told stale=true, and the browser retries without asking the user. Each
// nonce's count must grow: a count seen before is refused, so a captured
// header cannot be sent again; only nonces that came with a right password
// are remembered for that, a bounded number of them. The digest's uri must be
// the request's own target, so a header captured for one file fetches no other.
// qop=auth only; MD5 and, when every user has its hash, SHA-256.
//
// Thread-safe. Time comes from the given clock (milliseconds, any origin).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "porthaven/password_book.h"

namespace porthaven {

class DigestGuard {
 public:
  using Clock = std::function<std::uint64_t()>;

  // How long a nonce is taken, in milliseconds.
  static constexpr std::uint64_t kNonceLifetimeMs = 5 * 60 * 1000;
  // Nonces whose counts are remembered at most; the oldest are forgotten
  // first, and their holders told stale=true at their next request.
  static constexpr std::size_t kMaxUsedNonces = 4096;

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
  struct Counts {
    std::uint64_t highest = 0;
    std::uint64_t seenBelow = 0;  // bit i: count highest-1-i was used
  };
  std::string Mac(const std::string& body) const;
  // When `nonce` is one of ours and young enough, its time of issue.
  std::optional<std::uint64_t> Issued(const std::string& nonce,
                                      std::uint64_t now) const;
  // True when `count` was not used with `nonce` (issued at `issued`);
  // records it.
  bool TakeCount(const std::string& nonce, std::uint64_t issued,
                 std::uint64_t count, std::uint64_t now);
  static bool TakeCount(Counts& counts, std::uint64_t count);

  const std::string realm_;
  const Clock clock_;
  const std::string secret_;
  const std::string opaque_;
  std::atomic<std::uint64_t> serial_{0};
  std::mutex mutex_;
  // Keyed by the nonce, whose text starts with its time of issue in fixed
  // width hex: the first entries are the oldest.
  std::map<std::string, Counts> used_;
  // Nonces issued up to this time and not in `used_` were forgotten.
  std::uint64_t forgottenUpTo_ = 0;
  bool anyForgotten_ = false;
};

}  // namespace porthaven
