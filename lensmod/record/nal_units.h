// Key frames of H.264 and H.265 told from the types of the NAL units in an
// Annex B access unit, for packets that no parser has looked at.
#pragma once

#include <cstdint>
#include <span>

namespace lensmod {

enum class NalCodec { kH264, kH265 };

// True when `accessUnit` (NAL units each after a 00 00 01 or 00 00 00 01
// start code) holds a picture that decodes on its own: an IDR slice in
// H.264; an IRAP picture (IDR, CRA or BLA) in H.265.
bool IsKeyAccessUnit(NalCodec codec, std::span<const uint8_t> accessUnit);

}  // namespace lensmod
