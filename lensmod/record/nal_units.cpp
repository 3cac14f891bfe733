#include "lensmod/record/nal_units.h"

#include <cstddef>

namespace lensmod {
namespace {

constexpr int kH264Idr = 5;
// H.265's random access points: BLA_W_LP (16) to CRA_NUT (21).
constexpr int kH265FirstIrap = 16;
constexpr int kH265LastIrap = 21;

// Slices (VCL units): H.264's types 1 to 5, H.265's 0 to 31. The slices of
// one picture are all of one kind, so the first decides.
bool IsSlice(NalCodec codec, uint8_t header) {
  if (codec == NalCodec::kH264) {
    const int type = header & 0x1f;
    return type >= 1 && type <= kH264Idr;
  }
  return ((header >> 1) & 0x3f) < 32;
}

bool IsKeyNal(NalCodec codec, uint8_t header) {
  if (codec == NalCodec::kH264) return (header & 0x1f) == kH264Idr;
  const int type = (header >> 1) & 0x3f;
  return type >= kH265FirstIrap && type <= kH265LastIrap;
}

}  // namespace

bool IsKeyAccessUnit(NalCodec codec, std::span<const uint8_t> accessUnit) {
  const size_t size = accessUnit.size();
  // The first byte after each 00 00 01 is a NAL unit's header (a four-byte
  // start code ends in the same three bytes).
  for (size_t i = 0; i + 3 < size; ++i) {
    if (accessUnit[i + 2] > 1) {
      i += 2;  // no start code can end in these three bytes
      continue;
    }
    if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 &&
        accessUnit[i + 2] == 1 && IsSlice(codec, accessUnit[i + 3])) {
      // Past the first slice lie only more slices: not scanned.
      return IsKeyNal(codec, accessUnit[i + 3]);
    }
  }
  return false;
}

}  // namespace lensmod
