// What a browser does with a digest challenge, for the tests: reads its
// fields and writes the Authorization header value for a password.
#pragma once

#include <string>

#include "porthaven/digest_hash.h"

namespace porthaven::testing {

// The value of `name="..."` (or name=token) in a challenge.
std::string ChallengeField(const std::string& challenge,
                           const std::string& name);

struct DigestAnswer {
  std::string user;
  std::string password;
  std::string method = "GET";
  std::string uri;
  std::string count = "00000001";
  std::string cnonce = "0a4f113b";
  DigestAlgorithm algorithm = DigestAlgorithm::kMd5;
};

// The Authorization header value (without the name) answering `challenge`
// as RFC 7616 describes, with qop=auth.
std::string DigestAuthorization(const std::string& challenge,
                                const DigestAnswer& answer);

}  // namespace porthaven::testing
