/*
 * Turns each byte into two digits, high half first, so 0x0a gives "0a" and no bytes give an empty
 * string.
 */
#include "porthaven/digest_hash.h"

namespace porthaven {

std::string Hex(const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 15]);
  }
  return hex;
}

}  // namespace porthaven
