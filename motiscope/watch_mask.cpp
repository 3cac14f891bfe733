#include "motiscope/watch_mask.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#if defined(MOTISCOPE_HAS_PNG)
#include <png.h>
#endif

namespace oculix::motiscope {
namespace {

// Frame sizes are at most 16384 a side; a mask larger than that is no mask.
constexpr long kMaxSide = 16384;

// Skips blanks and comments of a PGM header; true when a digit follows.
bool NextNumber(const std::string& bytes, size_t& at, long& value) {
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else {
      break;
    }
  }
  if (at >= bytes.size() || bytes[at] < '0' || bytes[at] > '9') return false;
  value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    value = value * 10 + (bytes[at++] - '0');
    if (value > 1000000) return false;
  }
  return true;
}

bool ReadPgm(const std::string& bytes, MaskPicture& picture,
             std::string& error) {
  const bool binary = bytes.compare(0, 2, "P5") == 0;
  if (!binary && bytes.compare(0, 2, "P2") != 0) {
    error = "not a PGM picture (it must start with P5 or P2)";
    return false;
  }
  size_t at = 2;
  long width = 0, height = 0, depth = 0;
  if (!NextNumber(bytes, at, width) || !NextNumber(bytes, at, height) ||
      !NextNumber(bytes, at, depth) || width < 1 || height < 1 ||
      width > kMaxSide || height > kMaxSide || depth < 1 || depth > 65535) {
    error = "its PGM header is broken";
    return false;
  }
  const size_t pixels = static_cast<size_t>(width) * height;
  picture.grey.assign(pixels, 0);
  if (binary) {
    ++at;  // the one blank after the depth
    const size_t size = depth > 255 ? 2 : 1;
    if (bytes.size() < at + pixels * size) {
      error = "it ends before its last pixel";
      return false;
    }
    for (size_t i = 0; i < pixels; ++i) {
      const long level = size == 2
                             ? (static_cast<uint8_t>(bytes[at + 2 * i]) << 8) |
                                   static_cast<uint8_t>(bytes[at + 2 * i + 1])
                             : static_cast<uint8_t>(bytes[at + i]);
      picture.grey[i] =
          static_cast<uint8_t>(std::min(level, depth) * 255 / depth);
    }
  } else {
    for (size_t i = 0; i < pixels; ++i) {
      long level = 0;
      if (!NextNumber(bytes, at, level)) {
        error = "it ends before its last pixel";
        return false;
      }
      picture.grey[i] =
          static_cast<uint8_t>(std::min(level, depth) * 255 / depth);
    }
  }
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  return true;
}

#if defined(MOTISCOPE_HAS_PNG)
bool ReadPng(const std::string& bytes, MaskPicture& picture,
             std::string& error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    error = image.message;
    return false;
  }
  if (image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    error = "it is larger than 16384 pixels a side";
    return false;
  }
  // Transparent pixels count as white: watched.
  image.format = PNG_FORMAT_GRAY;
  picture.grey.assign(PNG_IMAGE_SIZE(image), 0);
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, picture.grey.data(), 0, nullptr)) {
    error = image.message;
    picture.grey.clear();
    return false;
  }
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  return true;
}
#endif

}  // namespace

bool ReadMaskPicture(const std::string& path, MaskPicture& picture,
                     std::string& error) {
  picture = MaskPicture{};
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  bool read = false;
  if (bytes.compare(0, 4, "\x89PNG") == 0) {
#if defined(MOTISCOPE_HAS_PNG)
    read = ReadPng(bytes, picture, error);
#else
    error = "this build reads PGM masks only; save it as mask.pgm";
#endif
  } else {
    read = ReadPgm(bytes, picture, error);
  }
  if (!read) picture = MaskPicture{};
  return read;
}

MaskPicture LoadWatchMask() {
  for (const char* name : {"mask.png", "mask.pgm"}) {
    std::FILE* probe = std::fopen(name, "rb");
    if (probe == nullptr && errno == ENOENT) continue;
    if (probe != nullptr) std::fclose(probe);
    MaskPicture picture;
    std::string error;
    if (ReadMaskPicture(name, picture, error)) return picture;
    std::fprintf(stderr,
                 "Motiscope: %s cannot be read (%s); the whole view is "
                 "watched. Save it again as a black and white picture, or "
                 "remove it\n",
                 name, error.c_str());
    return {};
  }
  return {};
}

std::vector<uint8_t> ScaleMask(const MaskPicture& picture, int width,
                               int height) {
  if (picture.empty()) return {};
  std::vector<uint8_t> watch(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const size_t from =
        static_cast<size_t>((int64_t{y} * picture.height + picture.height / 2) /
                            height) *
        picture.width;
    for (int x = 0; x < width; ++x) {
      const size_t column = static_cast<size_t>(
          (int64_t{x} * picture.width + picture.width / 2) / width);
      watch[static_cast<size_t>(y) * width + x] =
          picture.grey[from + std::min(column, size_t(picture.width - 1))] >=
          128;
    }
  }
  return watch;
}

}  // namespace oculix::motiscope
