// Feeds arbitrary Authorization headers to the digest check, raw and as
// damaged copies of a correct answer, and checks what the login relies on:
// nothing crashes, an answer is never taken twice (the same header replayed
// is refused), and a header granted for one target is refused for another.
//
// The first byte chooses the form: even, the rest is the header as it
// stands; odd, the rest is spliced into a correct answer for a fresh nonce
// at a position the second byte chooses (so the fuzzer can damage a header
// that otherwise reaches the end of the check).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "porthaven/digest_auth.h"
#include "porthaven/digest_hash.h"
#include "porthaven/password_book.h"
#include "porthaven/testing/digest_test_support.h"

namespace {

using porthaven::DigestAlgorithm;
using porthaven::DigestGuard;
using porthaven::HexDigest;
using porthaven::Passwords;

void Check(bool condition) {
  if (!condition) std::abort();
}

const Passwords& AlicesPasswords() {
  static const Passwords passwords = [] {
    Passwords p;
    p.state = Passwords::State::kOn;
    p.users["alice"] = {
        HexDigest(DigestAlgorithm::kMd5, "alice:Porthaven:pw"),
        HexDigest(DigestAlgorithm::kSha256, "alice:Porthaven:pw")};
    p.sha256ForAll = true;
    return p;
  }();
  return passwords;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // A fixed clock and secret: the same input takes the same path.
  DigestGuard guard(
      "Porthaven", [] { return std::uint64_t{1'000'000}; },
      "fuzz-secret-0123456789abcdef");
  const auto challenges = guard.Challenges(false, (data[0] & 2) != 0);
  Check(!challenges.empty());
  const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string target = "/cam.jpg";

  std::string header;
  if ((data[0] & 1) == 0) {
    header = std::string(reinterpret_cast<const char*>(data) + 1, size - 1);
  } else {
    porthaven::testing::DigestAnswer answer;
    answer.user = "alice";
    answer.password = "pw";
    answer.uri = target;
    answer.algorithm = (data[0] & 4) != 0 && challenges.size() > 1
                           ? DigestAlgorithm::kSha256
                           : DigestAlgorithm::kMd5;
    header = porthaven::testing::DigestAuthorization(
        answer.algorithm == DigestAlgorithm::kSha256 ? challenges.front()
                                                     : challenges.back(),
        answer);
    const std::size_t at = data[1] % (header.size() + 1);
    header.insert(at, rest);
  }

  const auto& passwords = AlicesPasswords();
  const DigestGuard::Verdict first =
      guard.Check("GET", target, header.c_str(), passwords);
  if (first == DigestGuard::Verdict::kGranted) {
    // The same answer again is a replay, whatever else it holds.
    Check(guard.Check("GET", target, header.c_str(), passwords) !=
          DigestGuard::Verdict::kGranted);
  }
  // An answer is bound to its target: never good for another file.
  Check(guard.Check("GET", "/other.jpg", header.c_str(), passwords) !=
        DigestGuard::Verdict::kGranted);
  return 0;
}
