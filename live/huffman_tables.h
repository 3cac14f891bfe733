// Huffman tables for the live view's JPEGs. Many webcams send MJPEG frames
// without them (every frame uses the standard tables of JPEG Annex K.3),
// and some browsers, Safari among them, cannot decode such a frame: the
// standard tables are put in.
//
// Pure functions over bytes; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace oculix::live {

enum class HuffmanTables {
  kPresent,  // a DHT segment comes before the first scan (or none is needed)
  kMissing,  // a Huffman-coded picture without one
  kNotJpeg,  // no JPEG whose segments can be walked up to its first scan
};

HuffmanTables FindHuffmanTables(std::span<const std::uint8_t> jpeg);

// `jpeg` with the standard tables as one DHT segment just before its first
// scan when they are missing; unchanged otherwise (also when not a JPEG).
std::vector<std::uint8_t> WithHuffmanTables(std::span<const std::uint8_t> jpeg);

// The DHT segment of the four standard tables, marker included.
std::span<const std::uint8_t> StandardHuffmanSegment();

}  // namespace oculix::live
