#include "lensmod/testing/jpeg_writer.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace lensmod {
namespace {

struct Failure {
  jpeg_error_mgr errors;
  std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

}  // namespace

// Only trivially destructible locals live here, as a failure longjmps out.
bool WriteJpeg(const char* path, const uint8_t* rgb, int width, int height) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  jpeg_compress_struct info{};
  Failure failure{};
  info.err = jpeg_std_error(&failure.errors);
  failure.errors.error_exit = Fail;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::fclose(file);
    std::remove(path);
    return false;
  }
  jpeg_create_compress(&info);
  jpeg_stdio_dest(&info, file);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    auto row = const_cast<JSAMPROW>(rgb + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const bool written = std::fflush(file) == 0 && !std::ferror(file);
  if (std::fclose(file) != 0 || !written) {
    std::remove(path);
    return false;
  }
  return true;
}

// Only trivially destructible locals live here, as a failure longjmps out.
std::string CmykJpeg(const uint8_t* cmyk, int width, int height,
                     CmykKind kind) {
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_compress_struct info{};
  Failure failure{};
  info.err = jpeg_std_error(&failure.errors);
  failure.errors.error_exit = Fail;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    std::free(bytes);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &bytes, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, kind == CmykKind::kYcck ? JCS_YCCK : JCS_CMYK);
  info.write_Adobe_marker = kind == CmykKind::kPlain ? FALSE : TRUE;
  jpeg_set_quality(&info, 95, TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 4;
  while (info.next_scanline < info.image_height) {
    auto row = const_cast<JSAMPROW>(cmyk + stride * info.next_scanline);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string jpeg(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return jpeg;
}

}  // namespace lensmod
