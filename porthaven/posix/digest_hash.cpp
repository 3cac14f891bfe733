/*
 * Hashes, keyed hashes and random bytes from GnuTLS, with the hashes as hex text. Each function
 * returns an empty string when the library call fails, so callers can tell failure by that.
 */
#include "porthaven/digest_hash.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>

namespace porthaven {

std::string HexDigest(DigestAlgorithm algorithm, const std::string& text) {
  const gnutls_digest_algorithm_t which =
      algorithm == DigestAlgorithm::kMd5 ? GNUTLS_DIG_MD5 : GNUTLS_DIG_SHA256;
  // Sized for SHA-256; MD5 fills 16 of the 32 bytes, so the length comes from the algorithm and
  // gives 32 hex digits instead of 64.
  unsigned char out[32];
  if (gnutls_hash_fast(which, text.data(), text.size(), out) != 0) return {};
  return Hex(out, gnutls_hash_get_len(which));
}

std::string HexHmacSha256(const std::string& key, const std::string& text) {
  unsigned char out[32];
  if (gnutls_hmac_fast(GNUTLS_MAC_SHA256, key.data(), key.size(), text.data(),
                       text.size(), out) != 0) {
    return {};
  }
  return Hex(out, sizeof out);
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (gnutls_rnd(GNUTLS_RND_KEY, bytes.data(), count) != 0) return {};
  return bytes;
}

}  // namespace porthaven
