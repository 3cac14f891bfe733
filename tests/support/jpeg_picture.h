// Reading back the JPEG files the system writes, with libjpeg, as a
// browser would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace oculix::testing {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;
  std::vector<unsigned char> pixels;  // rows from the top
};

// The decoded picture; an empty one (width 0) when the file is missing.
Picture DecodeJpeg(const std::string& path);

}  // namespace oculix::testing
