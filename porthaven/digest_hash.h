// The hash functions of digest authentication and of the server's nonces,
// from the system's cryptography library, and random bytes for secrets.
// The system's side is in posix/ and win32/digest_hash.cpp.
//
// Thread-safe.
#pragma once

#include <cstddef>
#include <string>

namespace porthaven {

enum class DigestAlgorithm { kMd5, kSha256 };

// Lower-case hex of the hash of `text`.
std::string HexDigest(DigestAlgorithm algorithm, const std::string& text);
// Lower-case hex of HMAC-SHA-256 of `text` under `key`.
std::string HexHmacSha256(const std::string& key, const std::string& text);
// Lower-case hex of `count` bytes.
std::string Hex(const unsigned char* bytes, std::size_t count);
// `count` bytes from the system's random source; empty when it fails.
std::string RandomBytes(std::size_t count);

}  // namespace porthaven
