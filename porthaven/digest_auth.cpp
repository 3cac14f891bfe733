/*
 * Issues digest challenges and judges the answers to them. Challenges puts the time, a serial and
 * a MAC into each nonce. Check parses the header, matches it to the request, recomputes the digest
 * from the user's stored hash, and only then has Issued verify the nonce and TakeCount record its
 * count. In that order, a guess without the password never touches the table of used nonces, which
 * the mutex covers.
 */
#include "porthaven/digest_auth.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "porthaven/digest_hash.h"
#include "text/ascii_text.h"

namespace porthaven {
namespace {

// Counts this far below the highest one may still arrive late, as browsers
// send requests on parallel connections; each is taken once.
constexpr std::uint64_t kCountWindow = 64;

// A nonce is 16 digits of time, 8 of serial and 32 of MAC, 56 in all; the fixed widths let Issued
// cut it by position.
constexpr std::size_t kStampDigits = 16;  // issue time, hex
constexpr std::size_t kSerialDigits = 8;
constexpr std::size_t kMacDigits = 32;

std::string HexNumber(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits,
                static_cast<unsigned long long>(value));
  return text;
}

// Looks at every byte even after a mismatch, so that the time taken does not show how much of a
// guess was right.
bool EqualConstantTime(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

using oculix::text::AsciiLower;

// The parameters of "Digest a=b, c="d"": names in lower case, quoted
// strings unescaped. Empty when the header is not a digest or is malformed.
std::map<std::string, std::string> ParseDigest(const std::string& header) {
  std::map<std::string, std::string> fields;
  if (header.size() < 7 || AsciiLower(header.substr(0, 7)) != "digest ") {
    return fields;
  }
  std::size_t at = 7;
  const auto skip = [&] {
    while (at < header.size() &&
           (header[at] == ' ' || header[at] == '\t' || header[at] == ',')) {
      ++at;
    }
  };
  for (skip(); at < header.size(); skip()) {
    const std::size_t equals = header.find('=', at);
    // One item without '=' voids the whole header; Check reports the empty result as no
    // credentials.
    if (equals == std::string::npos) return {};
    std::string name = header.substr(at, equals - at);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
      name.pop_back();
    }
    name = AsciiLower(name);
    at = equals + 1;
    while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) {
      ++at;
    }
    std::string value;
    if (at < header.size() && header[at] == '"') {
      ++at;
      for (;; ++at) {
        if (at >= header.size()) return {};  // unterminated
        if (header[at] == '"') break;
        if (header[at] == '\\' && at + 1 < header.size()) ++at;
        value.push_back(header[at]);
      }
      ++at;
    } else {
      const std::size_t end = header.find_first_of(", \t", at);
      value = header.substr(at, end == std::string::npos ? end : end - at);
      at = end == std::string::npos ? header.size() : end;
    }
    // A repeated name is refused rather than letting one value silently win.
    if (name.empty() || fields.count(name) != 0) return {};
    fields[name] = value;
  }
  return fields;
}

// The time of issue at the start of a nonce of ours (checked hex).
std::uint64_t StampOf(const std::string& nonce) {
  std::uint64_t stamp = 0;
  for (std::size_t i = 0; i < kStampDigits && i < nonce.size(); ++i) {
    const char c = nonce[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                             : 0;
    stamp = stamp * 16 + static_cast<std::uint64_t>(digit);
  }
  return stamp;
}

bool ParseCount(const std::string& text, std::uint64_t* count) {
  if (text.size() != 8) return false;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  *count = value;
  // Zero is refused because Counts uses a highest of 0 to mean that none was taken yet.
  return value > 0;
}

}  // namespace

// opaque_ is derived from secret_, so secret_ must stay declared before it; the parameter has been
// moved from by then.
DigestGuard::DigestGuard(std::string realm, Clock clock, std::string secret)
    : realm_(std::move(realm)),
      clock_(std::move(clock)),
      secret_(std::move(secret)),
      opaque_(HexHmacSha256(secret_, "opaque").substr(0, 16)) {}

std::string DigestGuard::Mac(const std::string& body) const {
  return HexHmacSha256(secret_, body).substr(0, kMacDigits);
}

// After 5, count 3 sets bit 5-1-3 = 1 and 4 sets bit 0; a second 3 finds its bit set and is
// refused.
bool DigestGuard::TakeCount(Counts& counts, std::uint64_t count) {
  if (count > counts.highest) {
    const std::uint64_t shift = count - counts.highest;
    // Shifting a 64-bit value by 64 or more is undefined, so a jump that far clears the bits
    // instead.
    counts.seenBelow = shift >= kCountWindow ? 0 : (counts.seenBelow << shift);
    // The former highest becomes a bit itself: going from 5 to 7 shifts by 2 and sets bit 1, which
    // stands for 7-1-1 = 5. A highest of 0 was no real count and leaves none.
    if (counts.highest != 0 && shift <= kCountWindow) {
      counts.seenBelow |= std::uint64_t{1} << (shift - 1);
    }
    counts.highest = count;
    return true;
  }
  if (count == counts.highest) return false;
  const std::uint64_t below = counts.highest - 1 - count;
  // Too far below to tell whether it was used, so it is refused: after 160, count 6 would need bit
  // 153.
  if (below >= kCountWindow) return false;
  const std::uint64_t bit = std::uint64_t{1} << below;
  if ((counts.seenBelow & bit) != 0) return false;
  counts.seenBelow |= bit;
  return true;
}

std::optional<std::uint64_t> DigestGuard::Issued(const std::string& nonce,
                                                 std::uint64_t now) const {
  constexpr std::size_t kBody = kStampDigits + kSerialDigits;
  // The length comes first so that both cuts are whole; the time is read only once the MAC
  // matches.
  if (nonce.size() != kBody + kMacDigits ||
      !EqualConstantTime(Mac(nonce.substr(0, kBody)), nonce.substr(kBody))) {
    return std::nullopt;
  }
  const std::uint64_t issued = StampOf(nonce);
  // A time ahead of now is refused before the subtraction, which would wrap. An age of exactly the
  // lifetime still passes.
  if (issued > now || now - issued > kNonceLifetimeMs) return std::nullopt;
  return issued;
}

bool DigestGuard::TakeCount(const std::string& nonce, std::uint64_t issued,
                            std::uint64_t count, std::uint64_t now) {
  // Held from the lookup to the recording, so that two requests with the same count cannot both be
  // granted.
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = used_.find(nonce);
  if (found == used_.end()) {
    // Forgotten: its counts are unknown, so none can be taken.
    if (anyForgotten_ && issued <= forgottenUpTo_) return false;
    // Room first: the expired go (the nonces refuse them anyway), then the
    // oldest.
    while (!used_.empty() &&
           now - StampOf(used_.begin()->first) > kNonceLifetimeMs) {
      used_.erase(used_.begin());
    }
    while (used_.size() >= kMaxUsedNonces) {
      // Nonces issued up to this time but first used later are refused as well, since nothing
      // tells them from the forgotten; their holders need a new challenge.
      forgottenUpTo_ = std::max(forgottenUpTo_, StampOf(used_.begin()->first));
      anyForgotten_ = true;
      used_.erase(used_.begin());
    }
    found = used_.emplace(nonce, Counts{}).first;
  }
  return TakeCount(found->second, count);
}

std::vector<std::string> DigestGuard::Challenges(bool stale, bool offerSha256) {
  // Nothing is stored: the MAC alone shows later that the nonce is ours.
  const std::string body = HexNumber(clock_(), kStampDigits) +
                           HexNumber(++serial_ & 0xffffffffu, kSerialDigits);
  // The serial sets apart nonces made in the same millisecond; masking it to 32 bits keeps it at 8
  // digits.
  const std::string nonce = body + Mac(body);
  const std::string common =
      "Digest realm=\"" + realm_ + "\", qop=\"auth\", nonce=\"" + nonce +
      "\", opaque=\"" + opaque_ + "\"" + (stale ? ", stale=true" : "");
  std::vector<std::string> challenges;
  // Offered only when asked: a user without a SHA-256 hash who picks it gets kWrongPassword from
  // Check.
  if (offerSha256) challenges.push_back(common + ", algorithm=SHA-256");
  challenges.push_back(common + ", algorithm=MD5");
  return challenges;
}

DigestGuard::Verdict DigestGuard::Check(const std::string& method,
                                        const std::string& target,
                                        const char* authorization,
                                        const Passwords& passwords) {
  if (authorization == nullptr) return Verdict::kNoCredentials;
  const auto fields = ParseDigest(authorization);
  if (fields.empty()) return Verdict::kNoCredentials;
  const auto field = [&](const char* name) -> const std::string* {
    const auto found = fields.find(name);
    return found == fields.end() ? nullptr : &found->second;
  };
  const std::string* user = field("username");
  const std::string* realm = field("realm");
  const std::string* nonce = field("nonce");
  const std::string* uri = field("uri");
  const std::string* response = field("response");
  const std::string* qop = field("qop");
  const std::string* count = field("nc");
  const std::string* cnonce = field("cnonce");
  const std::string* algorithmName = field("algorithm");
  const std::string* userhash = field("userhash");
  std::uint64_t countValue = 0;
  // Missing fields are tested first, since the later tests read through the pointers.
  // userhash=true is refused because users are looked up by plain name.
  if (!user || !realm || !nonce || !uri || !response || !qop || !count ||
      !cnonce || *realm != realm_ || *qop != "auth" || cnonce->empty() ||
      !ParseCount(*count, &countValue) ||
      (userhash && AsciiLower(*userhash) != "false")) {
    return Verdict::kMalformed;
  }
  // The digest covers its uri, not the request line: the two must agree or
  // a header captured for one file would open every other.
  if (*uri != target) return Verdict::kMalformed;
  DigestAlgorithm algorithm = DigestAlgorithm::kMd5;
  if (algorithmName && AsciiLower(*algorithmName) == "sha-256") {
    algorithm = DigestAlgorithm::kSha256;
  } else if (algorithmName && AsciiLower(*algorithmName) != "md5") {
    return Verdict::kMalformed;
  }
  const auto stored = passwords.users.find(*user);
  const std::string* ha1 = nullptr;
  if (stored != passwords.users.end()) {
    ha1 = algorithm == DigestAlgorithm::kMd5 ? &stored->second.md5
                                             : &stored->second.sha256;
  }
  // An empty hash must stop here: anyone could compute a digest over it. An unknown user gets the
  // same verdict as a wrong password.
  if (ha1 == nullptr || ha1->empty()) return Verdict::kWrongPassword;
  const std::string ha2 = HexDigest(algorithm, method + ":" + *uri);
  // Takes the count's text as sent, since the client hashed that text and not its value.
  const std::string expected =
      HexDigest(algorithm, *ha1 + ":" + *nonce + ":" + *count + ":" + *cnonce +
                               ":" + *qop + ":" + ha2);
  // Two empty strings compare equal, so an empty expected digest is refused by itself.
  if (expected.empty() || !EqualConstantTime(expected, AsciiLower(*response))) {
    return Verdict::kWrongPassword;
  }

  // The password is right. A nonce that is not ours (made before a
  // restart, say), past its time, or with a count already taken is stale:
  // the browser retries with a new one without asking the user.
  const std::uint64_t now = clock_();
  const std::optional<std::uint64_t> issued = Issued(*nonce, now);
  if (!issued || !TakeCount(*nonce, *issued, countValue, now)) {
    return Verdict::kStale;
  }
  return Verdict::kGranted;
}

}  // namespace porthaven
