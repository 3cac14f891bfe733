// The watch mask's reader on its own, for measuring its peak memory from
// outside (bench/motiscope/mask_peak_rss.sh): reads PATH as a mask for a
// WIDTH x HEIGHT frame and prints the share of the view it watches. With
// --write-png, first writes a PATH of SIDE x SIDE pixels, white right of
// its middle, row by row (in a run of its own, so as not to count).
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "motiscope/watch_mask.h"

namespace {

bool WriteHalfWhitePng(const char* path, uint32_t side) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, side, side, 8, PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(side, 255);
  std::fill(row.begin(), row.begin() + side / 2, 0);
  for (uint32_t y = 0; y < side; ++y) png_write_row(png, row.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--write-png") == 0) {
    return WriteHalfWhitePng(argv[2], static_cast<uint32_t>(std::atoi(argv[3])))
               ? 0
               : 1;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: mask_read PATH WIDTH HEIGHT | mask_read --write-png "
                 "PATH SIDE\n");
    return 2;
  }
  oculix::motiscope::MaskPicture picture;
  std::string error;
  if (!oculix::motiscope::ReadMaskPicture(argv[1], std::atoi(argv[2]),
                                          std::atoi(argv[3]), picture, error)) {
    std::fprintf(stderr, "mask_read: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::printf("%.3f of the view watched\n",
              oculix::motiscope::WatchedShare(picture));
  return 0;
}
