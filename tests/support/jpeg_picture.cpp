/*
 * Decodes a JPEG file with libjpeg's usual sequence of calls into one block of rows without
 * padding. The order matters: the output sizes are read after jpeg_start_decompress, which settles
 * them.
 */
#include "tests/support/jpeg_picture.h"

#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace oculix::testing {

Picture DecodeJpeg(const std::string& path) {
  Picture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return picture;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  // Set before the decompressor is created, which already reports through it. On a fatal error
  // this standard handler prints a message and exits the process.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  picture.width = info.output_width;
  picture.height = info.output_height;
  picture.components = info.output_components;
  // Bytes in a row: 320 pixels of 3 components make 960, so row 2 starts at byte 1920.
  const size_t row = size_t{info.output_width} * info.output_components;
  picture.pixels.resize(row * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW target = picture.pixels.data() + info.output_scanline * row;
    jpeg_read_scanlines(&info, &target, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return picture;
}

}  // namespace oculix::testing
