/*
 * Plays the client's side of HTTP digest authentication: ChallengeField picks values out of the
 * server's challenge, and DigestAuthorization hashes them with the user's data and repeats them in
 * the header value.
 */
#include "porthaven/testing/digest_test_support.h"

namespace porthaven::testing {

std::string ChallengeField(const std::string& challenge,
                           const std::string& name) {
  std::size_t at = 0;
  // A whole field name: at the start or after a blank or comma.
  while ((at = challenge.find(name + "=", at)) != std::string::npos) {
    // Looking for nonce in `cnonce="x", nonce="y"` first hits at 1, after a c, so the search goes
    // on to the real field.
    if (at == 0 || challenge[at - 1] == ' ' || challenge[at - 1] == ',') break;
    ++at;
  }
  if (at == std::string::npos) return {};
  std::size_t start = at + name.size() + 1;
  if (challenge[start] == '"') {
    ++start;
    // Without a closing quote find gives npos, the count stays huge and substr takes the rest.
    return challenge.substr(start, challenge.find('"', start) - start);
  }
  return challenge.substr(start, challenge.find_first_of(", ", start) - start);
}

std::string DigestAuthorization(const std::string& challenge,
                                const DigestAnswer& answer) {
  const std::string realm = ChallengeField(challenge, "realm");
  const std::string nonce = ChallengeField(challenge, "nonce");
  const DigestAlgorithm a = answer.algorithm;
  const std::string ha1 =
      HexDigest(a, answer.user + ":" + realm + ":" + answer.password);
  const std::string ha2 = HexDigest(a, answer.method + ":" + answer.uri);
  // The count, cnonce and qop hashed here must match those sent below, since the server computes
  // its own response from the header.
  const std::string response =
      HexDigest(a, ha1 + ":" + nonce + ":" + answer.count + ":" +
                       answer.cnonce + ":auth:" + ha2);
  return "Digest username=\"" + answer.user + "\", realm=\"" + realm +
         "\", nonce=\"" + nonce + "\", uri=\"" + answer.uri +
         "\", algorithm=" + (a == DigestAlgorithm::kMd5 ? "MD5" : "SHA-256") +
         ", qop=auth, nc=" + answer.count + ", cnonce=\"" + answer.cnonce +
         "\", response=\"" + response + "\", opaque=\"" +
         ChallengeField(challenge, "opaque") + "\"";
}

}  // namespace porthaven::testing
