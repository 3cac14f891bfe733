// Writes an RGB picture (rows from the top) as a JPEG file.
#pragma once

#include <cstdint>

namespace lensmod {

// False, with nothing left behind, when the file cannot be written.
bool WriteJpeg(const char* path, const uint8_t* rgb, int width, int height);

}  // namespace lensmod
