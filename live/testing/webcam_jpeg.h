// JPEGs as webcams send them, for the live view's tests: encoded by
// libjpeg, then stripped of their Huffman tables, with a number in a
// comment segment that tells the frames apart after a trip through a
// stream.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace oculix::live::testing {

using Bytes = std::vector<std::uint8_t>;

// A width x height picture of noise from `seed` (larger pictures, larger
// files), encoded at quality 90.
Bytes EncodedPicture(std::uint32_t width, std::uint32_t height,
                     std::uint32_t seed);
// `jpeg` without its DHT segments.
Bytes WithoutTables(const Bytes& jpeg);
// `jpeg` with a comment segment holding `number` right after SOI.
Bytes Numbered(const Bytes& jpeg, std::uint32_t number);
// The number of Numbered, when `jpeg` has one.
std::optional<std::uint32_t> NumberOf(const Bytes& jpeg);
// A numbered webcam frame without tables.
Bytes WebcamFrame(std::uint32_t number, std::uint32_t width = 160,
                  std::uint32_t height = 120);

}  // namespace oculix::live::testing
