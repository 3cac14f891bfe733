/*
 * Compresses raw pixels with libjpeg, to a file for RGB or to a string for CMYK. Both entry points
 * describe their input as a Picture and share one encoder. A libjpeg error jumps back into that
 * encoder, which cleans up and returns false; the callers turn this into a removed file or an
 * empty string.
 */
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
  // Must stay first: Fail gets a pointer to this member and casts it to the whole Failure.
  jpeg_error_mgr errors;
  std::jmp_buf jump;
};

// libjpeg requires that its error handler never return; the default one would exit the process.
[[noreturn]] void Fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

struct Picture {
  const uint8_t* pixels;
  int width, height;
  int components;
  J_COLOR_SPACE given;   // what `pixels` hold
  J_COLOR_SPACE stored;  // what the file holds
  bool adobeMarker;
};

// Encodes `picture` into `file`, or when that is null into memory that
// `bytes` then points to (for std::free). False when libjpeg fails.
// Only trivially destructible locals live here, as a failure longjmps out.
bool Encode(const Picture& picture, std::FILE* file, unsigned char** bytes,
            unsigned long* size) {
  // Zeroed so that the destroy after a failure is harmless even if creation itself failed.
  jpeg_compress_struct info{};
  Failure failure{};
  info.err = jpeg_std_error(&failure.errors);
  // Set after jpeg_std_error, which fills in the default handler.
  failure.errors.error_exit = Fail;
  if (setjmp(failure.jump) != 0) {
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  if (file != nullptr) {
    jpeg_stdio_dest(&info, file);
  } else {
    jpeg_mem_dest(&info, bytes, size);
  }
  info.image_width = static_cast<JDIMENSION>(picture.width);
  info.image_height = static_cast<JDIMENSION>(picture.height);
  info.input_components = picture.components;
  info.in_color_space = picture.given;
  // Needs `in_color_space` already set, as the defaults depend on it.
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, picture.stored);
  // Comes after jpeg_set_colorspace, which sets this flag itself.
  info.write_Adobe_marker = picture.adobeMarker ? TRUE : FALSE;
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // Bytes per row, without padding: 4 CMYK pixels take 16, so row 2 starts at byte 32.
  const size_t stride = static_cast<size_t>(picture.width) *
                        static_cast<size_t>(picture.components);
  while (info.next_scanline < info.image_height) {
    auto row =
        const_cast<JSAMPROW>(picture.pixels + stride * info.next_scanline);
    // Advances `next_scanline`, which ends the loop.
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

bool WriteJpeg(const char* path, const uint8_t* rgb, int width, int height) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const Picture picture{rgb, width, height, 3, JCS_RGB, JCS_YCbCr, false};
  // Flushing brings out write errors that buffering would hide until the close.
  const bool written = Encode(picture, file, nullptr, nullptr) &&
                       std::fflush(file) == 0 && !std::ferror(file);
  // fclose stands first so that the file is closed even when encoding failed; no partial file is
  // left behind.
  if (std::fclose(file) != 0 || !written) {
    std::remove(path);
    return false;
  }
  return true;
}

std::string CmykJpeg(const uint8_t* cmyk, int width, int height,
                     CmykKind kind) {
  const Picture picture{cmyk,
                        width,
                        height,
                        4,
                        JCS_CMYK,
                        kind == CmykKind::kYcck ? JCS_YCCK : JCS_CMYK,
                        kind != CmykKind::kPlain};
  // Null and zero make jpeg_mem_dest allocate the buffer itself.
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  std::string jpeg;
  if (Encode(picture, nullptr, &bytes, &size)) {
    jpeg.assign(reinterpret_cast<const char*>(bytes), size);
  }
  std::free(bytes);
  return jpeg;
}

}  // namespace lensmod
