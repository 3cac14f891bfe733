// Writes an RGB picture (rows from the top) as a JPEG file.
#pragma once

#include <cstdint>
#include <string>

namespace lensmod {

// False, with nothing left behind, when the file cannot be written.
bool WriteJpeg(const char* path, const uint8_t* rgb, int width, int height);

// How a four-colour picture is stored, as cameras and Adobe's applications
// write them.
enum class CmykKind {
  kPlain,  // CMYK, ink values, no Adobe marker
  kAdobe,  // CMYK with Adobe's marker, values inverted (255 is no ink)
  kYcck,   // YCCK with Adobe's marker, from inverted CMYK values
};

// A JPEG of `cmyk` (4 bytes a pixel, rows from the top), stored as `kind`
// says; the values are written as given. Empty when libjpeg fails.
std::string CmykJpeg(const uint8_t* cmyk, int width, int height, CmykKind kind);

}  // namespace lensmod
