/*
 * Computes digests, keyed digests and random bytes with the Windows CNG library. HexDigest and
 * HexHmacSha256 both go through Hash, which differs for them only in whether a key is given; every
 * failure comes back as an empty string.
 */
#include "porthaven/digest_hash.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

namespace porthaven {
namespace {

// One hash or HMAC (with `key`) of `text`, in hex; empty on failure.
std::string Hash(LPCWSTR algorithm, const std::string* key,
                 const std::string& text) {
  BCRYPT_ALG_HANDLE provider = nullptr;
  // The provider must be opened with the HMAC flag for the key passed to BCryptCreateHash to be
  // used.
  if (BCryptOpenAlgorithmProvider(&provider, algorithm, nullptr,
                                  key ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0) != 0) {
    return {};
  }
  std::string hex;
  BCRYPT_HASH_HANDLE hash = nullptr;
  auto* keyBytes =
      key ? reinterpret_cast<PUCHAR>(const_cast<char*>(key->data())) : nullptr;
  if (BCryptCreateHash(provider, &hash, nullptr, 0, keyBytes,
                       key ? static_cast<ULONG>(key->size()) : 0, 0) == 0) {
    unsigned char out[32];
    DWORD length = 0;
    ULONG got = 0;
    // The digest length is asked for first, 16 bytes for MD5 and 32 for SHA-256, because
    // BCryptFinishHash must be given exactly that size and `out` must hold it.
    if (BCryptGetProperty(provider, BCRYPT_HASH_LENGTH,
                          reinterpret_cast<PUCHAR>(&length), sizeof length,
                          &got, 0) == 0 &&
        length <= sizeof out &&
        BCryptHashData(hash,
                       reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())),
                       static_cast<ULONG>(text.size()), 0) == 0 &&
        BCryptFinishHash(hash, out, length, 0) == 0) {
      hex = Hex(out, length);
    }
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(provider, 0);
  return hex;
}

}  // namespace

std::string HexDigest(DigestAlgorithm algorithm, const std::string& text) {
  return Hash(algorithm == DigestAlgorithm::kMd5 ? BCRYPT_MD5_ALGORITHM
                                                 : BCRYPT_SHA256_ALGORITHM,
              nullptr, text);
}

std::string HexHmacSha256(const std::string& key, const std::string& text) {
  return Hash(BCRYPT_SHA256_ALGORITHM, &key, text);
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A null provider is accepted only together with the system-preferred flag. Callers must check
  // for an empty result before using the bytes.
  if (BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                      static_cast<ULONG>(count),
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
    return {};
  }
  return bytes;
}

}  // namespace porthaven
