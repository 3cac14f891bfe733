// JpegEncoder: one picture of 8-bit RGB rows, top row first, encoded with
// libjpeg (6b interface) into a file or into memory.
//
// A fatal error of the library never ends the process: it comes back as a
// false result with the library's own words. Pure functions; safe on any
// thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace oculix::jpeg {

struct RgbPicture {
  const uint8_t* pixels = nullptr;  // width * height * 3 bytes
  uint32_t width = 0;
  uint32_t height = 0;
};

// Quality 1 to 100; kLibraryDefault keeps every parameter at the library's
// defaults (quality 75).
inline constexpr int kLibraryDefault = 0;

// Writes the encoded picture to `out`, which stays open. False, with the
// reason in `error`, when the library gave up.
bool EncodeToFile(const RgbPicture& picture, int quality, std::FILE* out,
                  std::string& error);
// The encoded picture in `out`. False, with the reason in `error`, when
// the library gave up.
bool EncodeToMemory(const RgbPicture& picture, int quality,
                    std::vector<uint8_t>& out, std::string& error);

// Encodes into the caller's `buffer` of `capacity` bytes, with the fast
// integer DCT: for pictures kept a few seconds and encoded again. Sets
// `size`; false, with the reason in `error`, when the library gave up or
// the picture needs more than `capacity` bytes.
bool EncodeToBuffer(const RgbPicture& picture, int quality, uint8_t* buffer,
                    size_t capacity, size_t& size, std::string& error);

}  // namespace oculix::jpeg
